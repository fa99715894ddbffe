#pragma once
// The size bounds of the pictures the readers decode, all in one place. No
// real picture comes near them; a header that claims more is refused with the
// format's "invalid" error (or, inside a metafile, the bitmap is skipped)
// before anything is allocated. Pure C++, usable without Qt.
//
// - Pictures (BMP, icon entries, JPEG, GIF): kMaxImageSide and
//   kMaxImagePixels, through ImageSizeAcceptable and ImageSizeWithinBounds.
// - Bitmaps inside metafile records: a bound of their own, kMaxMetafileBitmapPixels
//   (MetafileBitmapSizeAcceptable). A playback decodes one bitmap per record
//   and may decode many, so each is held to fewer pixels than a picture, in
//   any shape: a side may exceed kMaxImageSide as long as the pixels stay
//   within the bound.

#include <cstdint>

// Largest width or height of a picture, in pixels.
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

// Largest number of pixels of one bitmap in a metafile record: 2^24, 64 MiB
// at 4 bytes per pixel.
inline constexpr std::int64_t kMaxMetafileBitmapPixels = std::int64_t{1} << 24;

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

// True when a metafile's bitmap of width x height pixels (both at least 1,
// each at most 2^31) is within its bound.
inline constexpr bool MetafileBitmapSizeAcceptable(std::int64_t width, std::int64_t height)
{
    return width >= 1 && height >= 1 && width * height <= kMaxMetafileBitmapPixels;
}
