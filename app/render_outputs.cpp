/*
 * Carries the outputs of one run through three steps in order: Open creates the writers, Row hands
 * a row to those that exist, and Finish completes them. Each step runs through Try, which keeps
 * the first error in m_failure and skips whatever comes after it. Row prints nothing, so its
 * caller learns of an error from Failed or Finish. The options are held by reference and must
 * outlive the object.
 */
#include "app/render_outputs.h"

#include "codecs/colors.h"
#include "codecs/file_errors.h"
#include "codecs/savestream.h"

#include <iostream>

namespace {

bool IsStandardOutput(const std::string& name)
{
    return name == kStandardOutputName;
}

std::string Described(const std::string& name)
{
    return IsStandardOutput(name) ? "standard output" : "'" + name + "'";
}

void WriteParameterFile(const RenderOptions& options)
{
    const std::string text = FormatParameterFile(options.drawing);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    if (IsStandardOutput(options.saveParamsFile)) {
        SaveStream file(SaveStream::StandardOutput{});
        file.Write(bytes);
        file.Commit();
        return;
    }
    SaveStream file(options.saveParamsFile);
    file.Write(bytes);
    file.Commit();
}

} // namespace

template <class Step> void RenderOutputs::Try(const std::string& name, Step step)
{
    // The first failure wins: a failed value file also stops the picture, and its message is not
    // overwritten by a later one.
    if (m_failure)
        return;
    try {
        step();
    } catch (const Exception& e) {
        m_failure = "kelmaro-render: cannot write " + Described(name) + ": " + FileErrorReason(e);
    }
}

bool RenderOutputs::Open()
{
    const RenderOptions& o = m_options;
    if (!o.valuesFile.empty())
        Try(o.valuesFile, [&] {
            if (IsStandardOutput(o.valuesFile))
                m_values.emplace(SaveStream::StandardOutput{});
            else
                m_values.emplace(o.valuesFile);
        });
    if (!o.outFile.empty()) {
        RgbFileOptions picture;
        // A drawing is bands of flat colour: see PngFilter.
        picture.filter = PngFilter::None;
        picture.texts = ParameterTexts(o.drawing);
        picture.pixelsPerMetre = o.dpi > 0 ? PixelsPerMetre(o.dpi) : 0;
        picture.threads = o.fast.threads;
        // The colour values become pixels on the compression threads, not on the drawing's.
        picture.transform = [](std::uint32_t value) {
            return ColorToRgb24(static_cast<std::int32_t>(value));
        };
        const int width = o.drawing.width;
        const int height = o.drawing.height;
        Try(o.outFile, [&] {
            if (IsStandardOutput(o.outFile))
                m_picture.emplace(SaveStream::StandardOutput{}, o.outType, width, height, picture);
            else
                m_picture.emplace(o.outFile, o.outType, width, height, picture);
        });
    }
    // Comes last, so that a value file or picture that cannot be created keeps this one from being
    // written. It is complete before the first row.
    if (!o.saveParamsFile.empty())
        Try(o.saveParamsFile, [&] { WriteParameterFile(o); });
    return !m_failure || Report();
}

void RenderOutputs::Row(std::span<const std::int32_t> values)
{
    if (m_values)
        Try(m_options.valuesFile, [&] { m_values->Row(values); });
    if (m_picture) {
        // The signed and unsigned forms of one integer type may alias, so the row is passed on
        // without a copy; the transform set in Open casts each value back.
        const std::span<const std::uint32_t> pixels(reinterpret_cast<const std::uint32_t*>(values.data()),
                                                    values.size());
        Try(m_options.outFile, [&] { m_picture->WriteRow(pixels); });
    }
}

bool RenderOutputs::Finish()
{
    // If this commit fails, Try skips the picture's Finish below.
    if (m_values)
        Try(m_options.valuesFile, [&] { m_values->Commit(); });
    if (m_picture)
        Try(m_options.outFile, [&] { m_picture->Finish(); });
    return !m_failure || Report();
}

// Needs m_failure to be set. The constant false lets Open and Finish print and return in one
// expression.
bool RenderOutputs::Report() const
{
    std::cerr << *m_failure << '\n';
    return false;
}
