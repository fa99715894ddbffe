/*
 * Fills the table of picture file formats, tying a file extension and its description to a
 * function that creates an empty graphic of the matching class.
 */
#include "ui/picture_formats.h"

#include "platform/gifimage.h"
#include "platform/icon.h"
#include "platform/jpegimage.h"
#include "platform/metafile.h"
#include "platform/picture.h"
#include "ui/tbitmap.h"

void RegisterPictureFormats()
{
    // Makes repeated calls harmless: a table with entries is left as it is, without duplicates.
    if (!FileFormats().empty())
        return;
    // Both metafile extensions create the same class, as do jpeg and jpg below.
    RegisterFileFormat("wmf", "Metadateien", [] { return std::make_unique<TMetafile>(); });
    RegisterFileFormat("emf", "Erweiterte Metadateien", [] { return std::make_unique<TMetafile>(); });
    RegisterFileFormat("ico", "Symbole", [] { return std::make_unique<TIcon>(); });
    RegisterFileFormat("bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); });
    RegisterFileFormat("jpeg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
    RegisterFileFormat("jpg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
    RegisterFileFormat("gif", "GIF Image", [] { return std::make_unique<TGIFImage>(); });
}
