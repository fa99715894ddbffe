// kelmaro-render: runs the draw command without a window and writes the
// drawing area's colour values, or the picture they show, to files. Rows go
// to the files as the drawing finishes them (RowSink), so no run holds the
// whole area, whatever its size.

#include "app/render_options.h"
#include "app/render_progress.h"
#include "app/render_values.h"
#include "codecs/colors.h"
#include "codecs/rgbfilewriter.h"
#include "codecs/rowsink.h"
#include "engine/exceptions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The cleared drawing area: the system colour index 10 (the group box's background).
constexpr std::int32_t kBackground = clActiveBorder;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The files a run writes, fed one finished row at a time. A failed write
// ends the writing; the files are then left unfinished, so no earlier file
// is replaced by a broken one.
class Outputs {
public:
    explicit Outputs(const RenderOptions& options) : m_options(options) {}

    // Creates the files; false (with the message printed) when one cannot be.
    bool Open()
    {
        if (!m_options.valuesFile.empty()) {
            try {
                m_values.emplace(m_options.valuesFile);
            } catch (const Exception&) {
                m_valuesFailed = true;
                return Report();
            }
        }
        if (!m_options.outFile.empty()) {
            try {
                // A drawing is bands of flat colour: see PngFilter.
                m_picture.emplace(m_options.outFile, m_options.outType, m_options.width, m_options.height,
                                  PngFilter::None);
            } catch (const Exception& e) {
                m_pictureError = e.Message();
                return Report();
            }
            m_rgb.resize(static_cast<std::size_t>(m_options.width));
        }
        return true;
    }

    void Row(std::span<const std::int32_t> values)
    {
        if (Failed())
            return;
        if (m_values) {
            try {
                m_values->Row(values);
            } catch (const Exception&) {
                m_valuesFailed = true;
                return;
            }
        }
        if (m_picture) {
            std::transform(values.begin(), values.end(), m_rgb.begin(), ColorToRgb24);
            try {
                m_picture->WriteRow(m_rgb);
            } catch (const Exception& e) {
                m_pictureError = e.Message();
            }
        }
    }

    bool Failed() const { return m_valuesFailed || m_pictureError; }

    // Puts the finished files in place; false (with the message printed) when
    // a write failed now or before.
    bool Finish()
    {
        if (!Failed() && m_values) {
            try {
                m_values->Commit();
            } catch (const Exception&) {
                m_valuesFailed = true;
            }
        }
        if (!Failed() && m_picture) {
            try {
                m_picture->Finish();
            } catch (const Exception& e) {
                m_pictureError = e.Message();
            }
        }
        return !Failed() || Report();
    }

private:
    bool Report() const
    {
        if (m_valuesFailed)
            std::cerr << "kelmaro-render: cannot write '" << m_options.valuesFile << "'\n";
        if (m_pictureError)
            std::cerr << *m_pictureError << '\n';
        return false;
    }

    const RenderOptions& m_options;
    std::optional<ValueFile> m_values;
    std::optional<RgbFileWriter> m_picture;
    bool m_valuesFailed = false;
    std::optional<std::string> m_pictureError;
    std::vector<std::uint32_t> m_rgb;
};

// Without a window there are no events to handle. The pump shows the
// progress, and stops the drawing once writing has failed: the rest would be
// drawn for nothing.
class ToolPump : public MessagePump {
public:
    ToolPump(const RenderState& state, const Outputs& outputs, ProgressLine& progress)
        : m_state(state), m_outputs(outputs), m_progress(progress)
    {
    }
    void ProcessMessages() override
    {
        if (m_outputs.Failed())
            throw EAbort();
        // At every call the registers are where the reference has them: row
        // PixelY is the next one or the one being drawn; the first is row 5.
        m_progress.Update(static_cast<std::uint32_t>(std::max(0, m_state.PixelY - 5)));
    }

private:
    const RenderState& m_state;
    const Outputs& m_outputs;
    ProgressLine& m_progress;
};

} // namespace

int main(int argc, char** argv)
{
    const ParsedOptions parsed = ParseRenderArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << "kelmaro-render: " << parsed.error << '\n' << kRenderUsage;
        return kExitUsage;
    }
    const RenderOptions& options = *parsed.options;
    if (options.help) {
        PrintRenderHelp();
        return kExitOk;
    }

    Outputs outputs(options);
    if (!outputs.Open())
        return kExitFailed;
    RowSink sink(options.width, options.height, kBackground,
                 [&outputs](int, std::span<const std::int32_t> values) { outputs.Row(values); });

    RenderState state;
    const auto rows = static_cast<std::uint32_t>(std::max(0, options.height - 9));
    ProgressLine progress(stderr, !options.quiet && ::isatty(STDERR_FILENO) == 1, rows);
    ToolPump pump(state, outputs, progress);
    DrawCommandServices services{sink, pump, nullptr, nullptr};
    FieldTexts captured;
    Renderer renderer;
    if (!options.reference) {
        const FastOptions fast = options.fast;
        renderer = [fast](RenderState& s, PixelSink& p, MessagePump& m) {
            DrawMandelbrotFast(s, p, m, fast);
        };
    }
    int status = kExitOk;
    std::optional<std::string> drawError;
    try {
        RunDrawCommand(options.texts, options.mode, options.separator, state, captured, services, renderer);
    } catch (const EAbort&) {
        // Writing failed; Outputs reports it below.
    } catch (const Exception& e) {
        drawError = e.Message();
    }
    progress.Clear();
    if (drawError) {
        std::cerr << *drawError << '\n';
        status = kExitFailed;
    }

    // A drawing writes each row only while it draws it; a late write would
    // mean a row already in the files is wrong.
    if (sink.LateWrites() > 0) {
        std::cerr << "kelmaro-render: " << sink.LateWrites()
                  << " pixels were drawn after their row was written; no file written\n";
        return kExitFailed;
    }
    sink.Finish();
    if (!outputs.Finish())
        return kExitFailed;
    return status;
}
