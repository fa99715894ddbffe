#pragma once
// The picture layer's canvas: the bitmap that "Bild speichern" copies the
// drawing area into.

class TBitmap;
class TImage;

// The bitmap of the layer's picture, made first when the picture is empty: a
// white bitmap as large as the layer is at that moment, in the display's
// format. A held bitmap keeps its size and format. Any other graphic throws
// EInvalidOperation "Ein Bild kann nur geändert werden, wenn es ein Bitmap
// enthält", leaving the picture as it was.
TBitmap& ImageCanvas(TImage& image);

// Throws that EInvalidOperation when the layer holds a graphic other than a
// bitmap; does nothing else.
void CheckImageCanvas(const TImage& image);
