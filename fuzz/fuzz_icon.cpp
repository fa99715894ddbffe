// Icon reader and its late decoding: load, then draw at natural size and
// scaled into a small image.

#include "engine/exceptions.h"
#include "fuzz/fuzz_common.h"
#include "pictures/icon.h"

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
    TIcon icon;
    bool loaded = false;
    fuzz::Guarded<EReadError, EInvalidGraphic>([&] {
        icon.LoadFromBytes(bytes);
        loaded = true;
    });
    if (!loaded)
        return 0;
    QImage target(40, 40, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::gray);
    QPainter painter(&target);
    fuzz::Guarded<EInvalidGraphic>([&] { icon.Draw(painter, QRect(0, 0, icon.Width(), icon.Height())); });
    // A second draw after a failed decode must be quiet.
    fuzz::Guarded<>([&] { icon.Draw(painter, QRect(2, 2, 16, 16)); });
    return 0;
}
