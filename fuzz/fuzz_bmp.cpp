// BMP reader: decode at every display depth the run-length path can target,
// write the result back and read it again (it must come back equal), and draw
// it through the bitmap graphic.

#include "codecs/bmpfile.h"
#include "engine/exceptions.h"
#include "fuzz/fuzz_common.h"
#include "pictures/tbitmap.h"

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
    static constexpr int kDisplayDepths[] = {32, 24, 16, 8};
    const int depth = kDisplayDepths[size % 4];

    fuzz::Guarded<EReadError, EInvalidGraphic, EWin32Error>([&] {
        const BmpBitmap bitmap = DecodeBmp(bytes, depth);
        // The round trip holds three copies; beyond 64 MiB of pixels that is
        // the target's cost, not the reader's, and would hide real findings.
        if (bitmap.pixels.size() > (std::size_t{1} << 26))
            return;
        const std::vector<std::uint8_t> file = EncodeBmp(bitmap);
        BmpBitmap again;
        fuzz::Guarded<>([&] { again = DecodeBmp(file, depth); });
        if (!(again == bitmap))
            fuzz::Fail("BMP round trip", "written file reads back different");
    });

    fuzz::Guarded<EReadError, EInvalidGraphic, EWin32Error>([&] {
        TBitmap graphic;
        graphic.LoadFromBytes(bytes);
        QImage target(48, 37, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::gray);
        QPainter painter(&target);
        graphic.Draw(painter, QRect(0, 0, graphic.Width(), graphic.Height()));
        graphic.Draw(painter, QRect(3, 2, 40, 30));
    });
    return 0;
}
