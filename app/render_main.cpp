// kelmaro-render: runs the draw command without a window and writes the
// drawing area's colour values, or the picture they show, to files. Rows go
// to the files as the drawing finishes them (RowSink), so no run holds the
// whole area, whatever its size. A signal that ends the run removes the
// files it has not finished (TemporaryFiles).

#include "app/render_options.h"
#include "app/render_outputs.h"
#include "app/render_progress.h"
#include "codecs/colors.h"
#include "codecs/rowsink.h"
#include "codecs/temporaryfiles.h"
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

// Without a window there are no events to handle. The pump shows the
// progress, and stops the drawing once writing has failed: the rest would be
// drawn for nothing.
class ToolPump : public MessagePump {
public:
    ToolPump(const RenderState& state, const RenderOutputs& outputs, ProgressLine& progress)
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
    const RenderOutputs& m_outputs;
    ProgressLine& m_progress;
};

} // namespace

int main(int argc, char** argv)
{
    TemporaryFiles::RemoveOnSignals();
    const ParsedOptions parsed = ParseRenderArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << "kelmaro-render: " << parsed.error << '\n';
        if (parsed.status == kExitUsage)
            std::cerr << kRenderUsage;
        return parsed.status;
    }
    const RenderOptions& options = *parsed.options;
    if (options.help) {
        PrintRenderHelp();
        return kExitOk;
    }
    if (options.version) {
        std::cout << "kelmaro-render " KELMARO_VERSION "\n";
        return kExitOk;
    }
    const DrawingParameters& drawing = options.drawing;

    RenderOutputs outputs(options);
    if (!outputs.Open())
        return kExitFailed;
    RowSink sink(drawing.width, drawing.height, kBackground,
                 [&outputs](int, std::span<const std::int32_t> values) { outputs.Row(values); });

    RenderState state;
    const auto rows = static_cast<std::uint32_t>(std::max(0, drawing.height - 9));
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
        RunDrawCommand(drawing.texts, drawing.mode, drawing.separator, state, captured, services, renderer);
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
