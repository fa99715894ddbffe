#pragma once
// A picture file written row by row from the top, as a 24-bit BMP or an
// 8-bit RGB PNG, through a temporary file that replaces the target only when
// complete (SaveStream), or straight to standard output. At most a row (BMP)
// or a few bands of rows (PNG) are held, so a picture of any size within the
// bounds can be written while it is being made.

#include "codecs/imagefiletype.h"
#include "codecs/pngwriter.h"
#include "codecs/savestream.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class BmpRowWriter;

struct RgbFileOptions {
    // The row filter of a PNG file.
    PngFilter filter = PngFilter::Adaptive;
    // Text chunks of a PNG file; a BMP file has no place for them.
    std::vector<PngText> texts;
    // The print resolution (PNG pHYs, BMP pixels per metre); 0: none.
    std::uint32_t pixelsPerMetre = 0;
    // PNG compression threads; 0: one per processor core.
    int threads = 1;
    // Turns each pixel handed over into 0x00RRGGBB; none: they are that
    // already. For PNG files applied on the compression threads.
    PngPixelTransform transform = nullptr;
};

class RgbFileWriter {
public:
    // Checks the size, creates the temporary file and writes the headers. A
    // width or height of 0 gives an empty file, as the window saves an empty
    // bitmap. Throws EInvalidGraphic "Bitmap ist ungültig" for a side beyond
    // kMaxWrittenImageSide or a BMP file larger than kMaxBmpFileSize (see
    // RgbFileSizeAcceptable), EFCreateError as SaveStream does.
    RgbFileWriter(const std::string& path, ImageFileType type, int width, int height,
                  const RgbFileOptions& options = {});
    // The same on standard output; a BMP file there is written top-down.
    RgbFileWriter(SaveStream::StandardOutput, ImageFileType type, int width, int height,
                  const RgbFileOptions& options = {});
    // Without Finish(): the temporary file is removed, the target untouched.
    ~RgbFileWriter();
    RgbFileWriter(const RgbFileWriter&) = delete;
    RgbFileWriter& operator=(const RgbFileWriter&) = delete;

    // The next row from the top: `width` colours 0x00RRGGBB (the high byte is
    // ignored), or pixels the options' transform turns into them; nothing for
    // an empty picture. Throws EWriteError "Stream-Write-Fehler".
    void WriteRow(std::span<const std::uint32_t> row);
    // After the last row: completes the file and puts it in the target's
    // place. Throws EWriteError, also when rows are missing.
    void Finish();

private:
    void Start(ImageFileType type, int width, const RgbFileOptions& options);

    int m_height;
    bool m_empty;
    PngPixelTransform m_transform = nullptr;
    std::vector<std::uint32_t> m_row; // a BMP row after the transform
    int m_rows = 0;
    std::unique_ptr<SaveStream> m_file;
    // Both write into m_file, so they come after it and go before it.
    std::unique_ptr<BmpRowWriter> m_bmp;
    std::unique_ptr<PngWriter> m_png;
};

// True when RgbFileWriter takes a picture of width x height pixels in `type`
// (0 to kMaxWrittenImageSide each, and for BMP a file the header can state).
bool RgbFileSizeAcceptable(ImageFileType type, int width, int height);

// A print resolution in dots per inch as pixels per metre, rounded (300 gives 11811).
std::uint32_t PixelsPerMetre(std::uint32_t dotsPerInch);
