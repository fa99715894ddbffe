#include "ui/picture_formats.h"

#include "platform/picture.h"

void RegisterPictureFormats()
{
    if (!FileFormats().empty())
        return;
    // wmf  "Metadateien"            TMetafile
    // emf  "Erweiterte Metadateien" TMetafile
    // ico  "Symbole"                TIcon
    // bmp  "Bitmaps"                TBitmap
    // jpeg "JPEG Image File"        TJPEGImage
    // jpg  "JPEG Image File"        TJPEGImage
    // gif  "GIF Image"              TGIFImage
}
