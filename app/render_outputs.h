#pragma once
// The files a kelmaro-render run writes (values, picture, parameters), fed
// one finished row at a time. A failed write ends the writing; the files are
// then left unfinished, so no earlier file is replaced by a broken one. Every
// failure is reported as "kelmaro-render: cannot write 'NAME': REASON".

#include "app/render_options.h"
#include "app/render_values.h"
#include "codecs/rgbfilewriter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class RenderOutputs {
public:
    explicit RenderOutputs(const RenderOptions& options) : m_options(options) {}

    // Creates the files and writes the parameter file; false (with the
    // message printed) when one cannot be.
    bool Open();
    // The next row of colour values.
    void Row(std::span<const std::int32_t> values);
    bool Failed() const { return m_failure.has_value(); }
    // Puts the finished files in place; false (with the message printed)
    // when a write failed now or before.
    bool Finish();

private:
    // Runs `step`; on an error notes the message naming `name`.
    template <class Step> void Try(const std::string& name, Step step);
    bool Report() const;

    const RenderOptions& m_options;
    std::optional<ValueFile> m_values;
    std::optional<RgbFileWriter> m_picture;
    std::optional<std::string> m_failure;
};
