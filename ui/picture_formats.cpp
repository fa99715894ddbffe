#include "ui/picture_formats.h"

#include "platform/picture.h"
#include "ui/tbitmap.h"

void RegisterPictureFormats()
{
    if (!FileFormats().empty())
        return;
    // wmf  "Metadateien"            TMetafile
    // emf  "Erweiterte Metadateien" TMetafile
    // ico  "Symbole"                TIcon
    RegisterFileFormat("bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); });
    // jpeg "JPEG Image File"        TJPEGImage
    // jpg  "JPEG Image File"        TJPEGImage
    // gif  "GIF Image"              TGIFImage
}
