#pragma once
// Renderer registers for tests: values stored as six-byte reals and a region
// set up as the draw command leaves it in the "Bunt" mode.

#include "engine/extended.h"
#include "engine/real48.h"
#include "engine/render_state.h"

#include <cstdint>

// `value` stored as a six-byte real (rounded as every store is).
inline Real48 R(double value)
{
    Real48 r;
    StoreReal48(extended::FromDouble(value), r);
    return r;
}

// The bounds, Depth and ColorDepth as given, the colour step equal to Depth;
// everything else zero.
inline RenderState Region(double realFrom, double realTo, double imagFrom, double imagTo, std::int32_t depth,
                          std::int32_t colorDepth)
{
    RenderState s;
    s.RealFrom = R(realFrom);
    s.RealTo = R(realTo);
    s.ImagFrom = R(imagFrom);
    s.ImagTo = R(imagTo);
    s.Depth = depth;
    s.ColorStep = depth;
    s.ColorDepth = colorDepth;
    return s;
}
