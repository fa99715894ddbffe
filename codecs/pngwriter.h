#pragma once
// PNG file writer without Qt: 8-bit RGB, not interlaced, rows handed over
// from the top, so a picture of any height passes through with a few bands
// of rows in memory. The rows are filtered and deflated on worker threads
// (PngBandCompressor); the header, text and resolution chunks are written
// here, before the image data.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The row filters, which prepare each row for compression. A drawing of
// flat colour bands compresses best without any (files about a quarter
// smaller than with the adaptive choice, written in half the time); a
// photograph compresses best with the adaptive choice per row.
enum class PngFilter { Adaptive, None };

// A text chunk: `keyword` 1 to 79 printable Latin-1 characters without
// leading, trailing or double spaces; `text` any bytes but NUL. A text of
// ASCII characters is written as a tEXt chunk, which every reader shows; one
// with other characters in valid UTF-8 as an iTXt chunk (UTF-8 by
// definition); any other as a tEXt chunk too (Latin-1 by definition), so that
// its bytes come back as they were.
struct PngText {
    std::string keyword;
    std::string text;
    bool operator==(const PngText&) const = default;
};

// A function applied to every pixel before it is written, on the compression
// threads: it gives 0x00RRGGBB for a pixel as the caller hands it over.
using PngPixelTransform = std::uint32_t (*)(std::uint32_t pixel);

struct PngWriteOptions {
    PngFilter filter = PngFilter::Adaptive;
    // Written before the image data, in this order.
    std::vector<PngText> texts;
    // The print resolution as a pHYs chunk, both ways; 0: none.
    std::uint32_t pixelsPerMetre = 0;
    // Compression threads; 0: one per processor core the process may run on.
    int threads = 1;
    // None: the rows' pixels are 0x00RRGGBB as they are.
    PngPixelTransform transform = nullptr;
};

class PngWriter {
public:
    // Receives the file's bytes in order, on the thread that calls the
    // writer. What it throws ends the file: the writer passes it on and is of
    // no further use.
    using Output = std::function<void(std::span<const std::uint8_t>)>;

    // Writes the signature, the header and the options' chunks of a picture
    // of width x height pixels. Throws EInvalidGraphic "Bitmap ist ungültig"
    // for a side outside 1 to kMaxWrittenImageSide, EWriteError
    // "Stream-Write-Fehler" for a text outside the rules above.
    PngWriter(Output output, int width, int height, const PngWriteOptions& options);
    PngWriter(Output output, int width, int height, PngFilter filter = PngFilter::Adaptive);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // The next row from the top: `width` colours 0x00RRGGBB (the high byte is
    // ignored), or pixels the options' transform turns into them. Throws
    // EWriteError for a row too many or of another length.
    void WriteRow(std::span<const std::uint32_t> row);
    // After the last row: writes the end of the file. Throws EWriteError when
    // rows are missing.
    void Finish();

    // The image data's compressor and the writer's progress (pngwriter.cpp).
    struct State;

private:
    std::unique_ptr<State> m_state;
};
