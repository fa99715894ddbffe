#pragma once
// Large pictures made from zeroed memory: the system hands out zero pages
// lazily, so a picture of up to a gigabyte costs only where it is written,
// not a pass over all of it when it is made.

#include <QImage>

// An image of `width` x `height` pixels (both at least 1) whose bytes are all
// 0: black for RGB formats and index 0, transparent for premultiplied ARGB.
// Rows are padded to 4 bytes as QImage wants. A null image when the memory
// cannot be had.
QImage MakeZeroedImage(int width, int height, QImage::Format format);
