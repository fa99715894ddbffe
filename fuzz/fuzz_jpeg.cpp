// JPEG reader: header at load, pixels at the first draw; a second draw after
// a decoding error must be quiet.

#include "engine/exceptions.h"
#include "fuzz/fuzz_common.h"
#include "pictures/jpegimage.h"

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
    TJPEGImage jpeg;
    bool loaded = false;
    fuzz::Guarded<EJPEG>([&] {
        jpeg.LoadFromBytes(bytes);
        loaded = true;
    });
    if (!loaded)
        return 0;
    QImage target(48, 37, QImage::Format_RGB32);
    target.fill(Qt::gray);
    QPainter painter(&target);
    fuzz::Guarded<EJPEG>([&] { jpeg.Draw(painter, QRect(0, 0, jpeg.Width(), jpeg.Height())); });
    fuzz::Guarded<>([&] { jpeg.Draw(painter, QRect(1, 1, 20, 20)); });
    return 0;
}
