#include "engine/draw_command.h"

#include "engine/extended.h"
#include "engine/parse.h"

namespace {

// A bound text as a count of ten-thousandths, scaled by the extended value
// nearest to 0.0001 (a multiplication, which differs from dividing by 10000
// in the last bit for some counts) and rounded once into the register.
void StoreBound(const std::string& text, char decimalSeparator, Real48& destination)
{
    const std::int64_t count = ParseFixed4(text, decimalSeparator);
    StoreReal48(extended::FromInt64(count) * extended::TenThousandth(), destination);
}

} // namespace

void RunDrawCommand(const FieldTexts& texts, ColorMode mode, char decimalSeparator, RenderState& state,
                    FieldTexts& captured, DrawCommandServices& services, const Renderer& renderer)
{
    captured = texts;

    // Each register is stored before the next text is read, so a rejected
    // text leaves the earlier ones set and the later ones as they were.
    StoreBound(captured[0], decimalSeparator, state.RealFrom);
    StoreBound(captured[1], decimalSeparator, state.RealTo);
    StoreBound(captured[2], decimalSeparator, state.ImagFrom);
    StoreBound(captured[3], decimalSeparator, state.ImagTo);

    if (mode == ColorMode::Bunt)
        state.Depth = ParseInt32(captured[4]);
    if (mode == ColorMode::RotGruen) {
        // The field's text is replaced, not converted: "abc" draws as well.
        if (services.setIterationText)
            services.setIterationText("1000");
        state.Depth = 1000;
    }
    state.ColorDepth = ParseInt32(captured[5]);
    state.ColorStep = state.Depth;

    if (services.refresh)
        services.refresh();
    if (renderer)
        renderer(state, services.sink, services.pump);
    else
        DrawMandelbrot(state, services.sink, services.pump);
}
