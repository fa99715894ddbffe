#pragma once
// PNG file writer without Qt: 8-bit RGB, not interlaced, rows handed over
// from the top, so a picture of any height passes through with one row in
// memory. Built on libpng.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

// The row filters, which prepare each row for compression. A drawing of
// flat colour bands compresses best without any (files about a quarter
// smaller than with the adaptive choice, written in half the time); a
// photograph compresses best with libpng's adaptive choice per row.
enum class PngFilter { Adaptive, None };

class PngWriter {
public:
    // Receives the file's bytes in order. What it throws ends the file: the
    // writer passes it on and is of no further use.
    using Output = std::function<void(std::span<const std::uint8_t>)>;

    // Writes the signature and the header of a picture of width x height
    // pixels whose rows are written with `filter`. Throws EInvalidGraphic "Bitmap ist ungültig" for a side
    // outside 1 to kMaxImageSide, EWriteError "Stream-Write-Fehler" when libpng fails.
    PngWriter(Output output, int width, int height, PngFilter filter = PngFilter::Adaptive);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // The next row from the top: `width` colours 0x00RRGGBB (the high byte is
    // ignored). Throws EWriteError for a row too many or of another length.
    void WriteRow(std::span<const std::uint32_t> row);
    // After the last row: writes the end of the file. Throws EWriteError when
    // rows are missing.
    void Finish();

    // libpng's structures and the row being written (pngwriter.cpp).
    struct State;

private:
    std::unique_ptr<State> m_state;
};
