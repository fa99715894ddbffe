#pragma once
// The draw command's engine side: converts the six field texts into the
// renderer's registers, then clears the area and draws.

#include "engine/renderer.h"

#include <array>
#include <functional>
#include <string>

enum class ColorMode { Bunt, RotGruen };

// The six field texts, "Real von", "bis", "Imaginär von", "bis",
// "Iterationstiefe", "Farbtiefe".
using FieldTexts = std::array<std::string, 6>;

struct DrawCommandServices {
    PixelSink& sink;
    MessagePump& pump;
    // Sets the "Iterationstiefe" field's text (the "Rot/Grün" mode writes "1000").
    std::function<void(const std::string&)> setIterationText;
    // Clears the drawing area to its background.
    std::function<void()> refresh;
};

// A renderer: DrawMandelbrot, or one that draws exactly the same (DrawMandelbrotFast).
using Renderer = std::function<void(RenderState&, PixelSink&, MessagePump&)>;

// Captures `texts` into `captured`, converts and stores the registers in
// order (a rejected text raises EConvertError with the earlier registers
// already stored), refreshes and draws with `renderer` (empty: DrawMandelbrot).
void RunDrawCommand(const FieldTexts& texts, ColorMode mode, char decimalSeparator, RenderState& state,
                    FieldTexts& captured, DrawCommandServices& services, const Renderer& renderer = {});
