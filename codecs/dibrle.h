#pragma once
// Run-length compressed pixel data of a device-independent bitmap (RLE8 with
// compression 1, RLE4 with compression 2): encoded runs, absolute runs, end of
// line, end of bitmap and delta codes, decoded into palette indices. Pure C++,
// usable without Qt.

#include <cstdint>
#include <span>

// Receives the decoded pixels.
class DibRleSink {
public:
    // Palette index of the pixel in column x of row y, y = 0 the top row.
    virtual void Put(int x, int y, int index) = 0;

protected:
    ~DibRleSink() = default;
};

// Decodes the codes of a bitmap of width x height pixels (rows bottom-up as
// the codes run) into `sink`, as far as the data goes: codes cut off at the
// end are dropped and the rest of the bitmap stays as it was. Codes may fill a
// row's padding, as common encoders do (those pixels are dropped). False when
// the data is invalid: a pixel beyond the padded row or above the top row, or
// a delta leaving the bitmap.
bool DecodeDibRle(std::span<const std::uint8_t> data, bool fourBit, int width, int height, DibRleSink& sink);
