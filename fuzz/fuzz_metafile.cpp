// Metafile reader and players (enhanced and placeable Windows metafiles):
// load, then play into a small image at a fixed size and at natural size
// clipped by the image.

#include "engine/exceptions.h"
#include "fuzz/fuzz_common.h"
#include "pictures/metafile.h"

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    TMetafile metafile;
    bool loaded = false;
    fuzz::Guarded<EReadError, EInvalidGraphic>([&] {
        metafile.LoadFromBytes(bytes);
        loaded = true;
    });
    if (!loaded)
        return 0;
    QImage target(64, 48, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter painter(&target);
    fuzz::Guarded<>([&] {
        metafile.Draw(painter, QRect(0, 0, 64, 48));
        metafile.Draw(painter, QRect(0, 0, metafile.Width(), metafile.Height()));
    });
    return 0;
}
