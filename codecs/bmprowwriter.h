#pragma once
// A 24-bit BMP file written row by row from the top, as a drawing finishes
// its rows: each row goes straight to its place in the file (BMP keeps the
// bottom row first), so only one row is ever held. The bytes are those of
// EncodeBmp for the same pixels.
//
// A target written directly (a pipe, standard output: SaveStream::Direct)
// cannot take a row at its place; there the file is written in the top-down
// form, with the height negative, row after row as they come.

#include <cstdint>
#include <span>
#include <vector>

class SaveStream;

// The largest file a BMP header can state: its size field has 32 bits.
inline constexpr std::uint64_t kMaxBmpFileSize = 0xFFFFFFFFu;

// Bytes of a 24-bit BMP file of width x height pixels (both at least 1):
// headers and rows padded to whole 4-byte units. 64-bit: the sides' bound
// allows files of more than 2 GiB.
std::uint64_t Bmp24FileSize(int width, int height);

class BmpRowWriter {
public:
    // Writes the headers into `file` (which must outlive the writer), with
    // `pixelsPerMetre` as both resolutions (0: none stated). Throws
    // EInvalidGraphic "Bitmap ist ungültig" for a side outside 1 to
    // kMaxWrittenImageSide or a file larger than kMaxBmpFileSize, and what `file` throws.
    BmpRowWriter(SaveStream& file, int width, int height, std::uint32_t pixelsPerMetre = 0);

    // The next row from the top: `width` colours 0x00RRGGBB (the high byte is
    // ignored). Throws EWriteError for a row too many or of another length,
    // and what the file throws.
    void WriteRow(std::span<const std::uint32_t> row);
    int RowsWritten() const { return m_rowsWritten; }

private:
    SaveStream& m_file;
    int m_width;
    int m_height;
    bool m_topDown;
    int m_rowsWritten = 0;
    std::vector<std::uint8_t> m_bytes; // one stored row with its padding
};
