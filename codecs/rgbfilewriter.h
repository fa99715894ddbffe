#pragma once
// A picture file written row by row from the top, as a 24-bit BMP or an
// 8-bit RGB PNG, through a temporary file that replaces the target only when
// complete (SaveStream). At most one row is held, so a picture of any size
// within the bounds can be written while it is being made.

#include "codecs/imagefiletype.h"
#include "codecs/pngwriter.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class BmpRowWriter;
class SaveStream;

class RgbFileWriter {
public:
    // Checks the size, creates the temporary file and writes the headers. A
    // width or height of 0 gives an empty file, as the window saves an empty
    // bitmap. `filter`: the row filter of a PNG file. Throws EInvalidGraphic
    // "Bitmap ist ungültig" for a side beyond
    // kMaxImageSide or a BMP file larger than kMaxBmpFileSize (see
    // RgbFileSizeAcceptable), EFCreateError as SaveStream does.
    RgbFileWriter(const std::string& path, ImageFileType type, int width, int height,
                  PngFilter filter = PngFilter::Adaptive);
    // Without Finish(): the temporary file is removed, the target untouched.
    ~RgbFileWriter();
    RgbFileWriter(const RgbFileWriter&) = delete;
    RgbFileWriter& operator=(const RgbFileWriter&) = delete;

    // The next row from the top: `width` colours 0x00RRGGBB (the high byte is
    // ignored); nothing for an empty picture. Throws EWriteError
    // "Stream-Write-Fehler".
    void WriteRow(std::span<const std::uint32_t> row);
    // After the last row: completes the file and puts it in the target's
    // place. Throws EWriteError, also when rows are missing.
    void Finish();

private:
    int m_height;
    bool m_empty;
    int m_rows = 0;
    std::unique_ptr<SaveStream> m_file;
    // Both write into m_file, so they come after it and go before it.
    std::unique_ptr<BmpRowWriter> m_bmp;
    std::unique_ptr<PngWriter> m_png;
};

// True when RgbFileWriter takes a picture of width x height pixels in `type`
// (0 to kMaxImageSide each, and for BMP a file the header can state).
bool RgbFileSizeAcceptable(ImageFileType type, int width, int height);
