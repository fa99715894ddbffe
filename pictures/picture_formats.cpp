/*
 * Ties file extensions to factories; TPicture::LoadFromFile looks an extension up in this table
 * and calls its factory for a fresh graphic at each load.
 */
#include "pictures/picture_formats.h"

#include "pictures/gifimage.h"
#include "pictures/icon.h"
#include "pictures/jpegimage.h"
#include "pictures/metafile.h"
#include "pictures/picture.h"
#include "pictures/tbitmap.h"

void RegisterPictureFormats()
{
    // Any entry already in the table, not just one from here, makes this call add nothing, so it
    // must precede other registrations.
    if (!FileFormats().empty())
        return;
    // Both metafile extensions create the same class, which tells the two kinds apart by content.
    RegisterFileFormat("wmf", "Metadateien", [] { return std::make_unique<TMetafile>(); });
    RegisterFileFormat("emf", "Erweiterte Metadateien", [] { return std::make_unique<TMetafile>(); });
    RegisterFileFormat("ico", "Symbole", [] { return std::make_unique<TIcon>(); });
    RegisterFileFormat("bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); });
    RegisterFileFormat("jpeg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
    RegisterFileFormat("jpg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
    RegisterFileFormat("gif", "GIF Image", [] { return std::make_unique<TGIFImage>(); });
}
