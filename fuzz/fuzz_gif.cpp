// GIF reader: load, draw, then step through every frame as the animation
// timer would, drawing each.

#include "engine/exceptions.h"
#include "fuzz/fuzz_common.h"
#include "pictures/gifimage.h"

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
    TGIFImage gif;
    bool loaded = false;
    fuzz::Guarded<GIFException>([&] {
        gif.LoadFromBytes(bytes);
        loaded = true;
    });
    if (!loaded)
        return 0;
    QImage target(40, 30, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::gray);
    QPainter painter(&target);
    fuzz::Guarded<>([&] {
        gif.Draw(painter, QRect(0, 0, gif.Width(), gif.Height()));
        // One full round, so the wrap back to the first frame is drawn too.
        for (int i = 0; i < gif.FrameCount() && gif.Advance(); ++i)
            gif.Draw(painter, QRect(0, 0, 40, 30));
    });
    return 0;
}
