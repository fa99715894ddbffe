/*
 * Builds a QImage over a zeroed block allocated here, which the image's cleanup function frees
 * once the last copy sharing it is gone.
 */
#include "pictures/zeroedimage.h"

#include "codecs/zeroed_allocator.h"

#include <cstdlib>

QImage MakeZeroedImage(int width, int height, QImage::Format format)
{
    if (width < 1 || height < 1)
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16 bytes.
    const qsizetype bytesPerLine = (qsizetype{width} * depth + 31) / 32 * 4;
    void* bits = AllocateZeroed(static_cast<std::size_t>(height) * static_cast<std::size_t>(bytesPerLine));
    if (bits == nullptr)
        return {};
    return QImage(
        static_cast<uchar*>(bits), width, height, bytesPerLine, format, [](void* p) { std::free(p); }, bits);
}
