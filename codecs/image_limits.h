#pragma once
// The one bound on the pictures every reader accepts (BMP, icon, JPEG, GIF,
// and the bitmaps inside metafiles). No real picture comes near it; a header
// that claims more is refused with the format's "invalid" error before
// anything is allocated. Pure C++, usable without Qt.

#include <cstdint>

// Largest width or height, in pixels.
inline constexpr std::int64_t kMaxImageSide = 32768;
// Largest number of pixels of one picture: 2^28, so that a decoded picture at
// 4 bytes per pixel stays within 1 GiB. The fuzzing build (and only it) sets a
// lower bound, so that its inputs, which mostly claim large pictures, are
// refused quickly and it spends its time on the readers' logic.
#ifdef KELMARO_FUZZ_MAX_IMAGE_PIXELS
inline constexpr std::int64_t kMaxImagePixels = KELMARO_FUZZ_MAX_IMAGE_PIXELS;
#else
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;
#endif

// Largest width or height of the pictures written row by row (BMP and PNG
// files, kelmaro-render's posters): they are never held whole, so memory does
// not grow with it. No reader takes pictures this large.
inline constexpr std::int64_t kMaxWrittenImageSide = 100000;

// True when a picture of width x height pixels (both at least 1) is within the bounds.
inline constexpr bool ImageSizeAcceptable(std::int64_t width, std::int64_t height)
{
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// The same bound for a size that may be empty (0 in either direction).
inline constexpr bool ImageSizeWithinBounds(std::int64_t width, std::int64_t height)
{
    return width >= 0 && height >= 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}
