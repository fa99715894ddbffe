/*
 * Turns a RenderState into readable lines: Describe lists the registers and passes each Real48
 * through Hex, which prints its bytes in stored order. The bytes show differences that the value,
 * rounded to the stream's six digits, would hide.
 */
#pragma once
// Renderer registers as text, for test failures: every Real48 with its six
// bytes and its value.

#include "engine/exact_step.h"
#include "engine/real48.h"
#include "engine/render_state.h"

#include <cstdint>
#include <sstream>
#include <string>

inline std::string Hex(const Real48& r)
{
    std::ostringstream s;
    s << std::hex;
    // Widened to int so that a number and not a character is printed; a leading zero keeps two
    // digits a byte, 10 becoming "0a".
    for (std::uint8_t b : r.bytes)
        s << (b < 16 ? "0" : "") << int{b};
    s << " (" << Real48ToDouble(r) << ")";
    return s.str();
}

inline std::string Describe(const RenderState& s)
{
    std::ostringstream o;
    // Hex formats in a stream of its own, so the integers here stay decimal.
    o << "RealFrom " << Hex(s.RealFrom) << " RealTo " << Hex(s.RealTo) << " ImagFrom " << Hex(s.ImagFrom)
      << " ImagTo " << Hex(s.ImagTo) << "\n  Depth " << s.Depth << " ColorDepth " << s.ColorDepth
      << " ColorStep " << s.ColorStep << " PixelColor " << s.PixelColor << " PixelX " << s.PixelX
      << " PixelY " << s.PixelY << " IterCount " << s.IterCount << " DepthReached " << s.DepthReached
      << " Escaped " << s.Escaped << "\n  AreaWidth " << Hex(s.AreaWidth) << " AreaHeight "
      << Hex(s.AreaHeight) << " StepReal " << Hex(s.StepReal) << " StepImag " << Hex(s.StepImag)
      << "\n  CReal " << Hex(s.CReal) << " CImag " << Hex(s.CImag) << " ZReal " << Hex(s.ZReal) << " ZImag "
      << Hex(s.ZImag) << " ZRealSq " << Hex(s.ZRealSq) << " ZImagSq " << Hex(s.ZImagSq);
    return o.str();
}
