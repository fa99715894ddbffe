#include "ui/picture_formats.h"

#include "platform/metafile.h"
#include "platform/picture.h"

void RegisterPictureFormats()
{
    if (!FileFormats().empty())
        return;
    RegisterFileFormat("wmf", "Metadateien", [] { return std::make_unique<TMetafile>(); });
    RegisterFileFormat("emf", "Erweiterte Metadateien", [] { return std::make_unique<TMetafile>(); });
    // ico  "Symbole"                TIcon
    // bmp  "Bitmaps"                TBitmap
    // jpeg "JPEG Image File"        TJPEGImage
    // jpg  "JPEG Image File"        TJPEGImage
    // gif  "GIF Image"              TGIFImage
}
