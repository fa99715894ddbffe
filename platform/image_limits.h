#pragma once
// Bounds on the pictures the readers accept. No real picture comes near them;
// a header that claims more is refused before anything is allocated.

#include <cstdint>

// Largest width or height, in pixels (a GIF or JPEG header cannot hold more).
inline constexpr std::int64_t kMaxImageSide = 65535;
// Largest number of pixels of one picture: 2^28, so that a decoded picture at
// 4 bytes per pixel stays within 1 GiB.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;

// True when a picture of width x height pixels (both at least 1) is within the bounds.
inline constexpr bool ImageSizeAcceptable(std::int64_t width, std::int64_t height)
{
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}
