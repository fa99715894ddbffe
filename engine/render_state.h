#pragma once
// The renderer's registers. One instance lives for the whole program: zeroed at
// start, never reset as a whole; each register changes only where assigned.

#include "engine/real48.h"

#include <cstdint>

struct RenderState {
    Real48 RealFrom, RealTo, ImagFrom, ImagTo;
    std::int32_t Depth = 0;
    std::int32_t ColorDepth = 0;
    std::int32_t ColorStep = 0;
    std::int32_t PixelColor = 0;
    Real48 AreaWidth, AreaHeight;
    Real48 StepReal, StepImag;
    std::int32_t PixelX = 0;
    std::int32_t PixelY = 0;
    std::int32_t IterCount = 0;
    Real48 CReal, CImag;
    Real48 ZReal, ZImag;
    Real48 ZRealSq, ZImagSq;
    bool DepthReached = false;
    bool Escaped = false;

    friend bool operator==(const RenderState&, const RenderState&) = default;
};
