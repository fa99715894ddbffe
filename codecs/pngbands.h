#pragma once
// The image data of a PNG file, its IDAT chunks, filtered and deflated in
// bands of rows on worker threads, as parallel compressors do: the file holds
// one zlib stream, each band a piece of it. A band is deflated on its own,
// primed with the 32 KiB of the stream before it where those are known, and
// ended with a sync flush, so that the next band's blocks start on a byte
// boundary; the last band ends the stream, and the bands' Adler-32 sums are
// combined in order into the stream's own. Bands reach the output in order,
// each as one IDAT chunk, while the next rows are still coming, so memory
// stays a few bands (at most about 64 MiB) whatever the picture's height.
//
// The workers must not slow the drawing that hands over the rows: they run
// at a low priority (nice 10), in the time the drawing leaves.
//
// The calling thread only copies each row's pixels into its band; turning
// them into bytes (with the caller's pixel transform) and filtering them
// (PngFilter) happen on the workers. A band carries copies of the rows before
// it that it needs: the row above for filtering, and for rows without a filter
// those whose bytes are the stream's last 32 KiB before the band, to prime it.
// Filtered rows are known only once their band is filtered, so a band of
// filtered rows starts without priming (a little larger, never wrong).

#include "codecs/pngwriter.h"

#include <cstdint>
#include <memory>
#include <span>

class PngBandCompressor {
public:
    struct Settings {
        int width = 1;
        int height = 1;
        PngFilter filter = PngFilter::Adaptive;
        // Worker threads; 1: everything on the calling thread.
        int threads = 1;
        // Turns each pixel into 0x00RRGGBB (the high byte is ignored); none: as given.
        PngPixelTransform transform = nullptr;
    };

    // `output` receives the chunks' bytes, always on the calling thread.
    PngBandCompressor(PngWriter::Output output, const Settings& settings);
    // Stops the workers; a band being compressed is finished first.
    ~PngBandCompressor();
    PngBandCompressor(const PngBandCompressor&) = delete;
    PngBandCompressor& operator=(const PngBandCompressor&) = delete;

    // Where the next row's `width` pixels go; valid until RowDone. At most `height` rows.
    std::span<std::uint32_t> NextRow();
    // The row at NextRow is complete. Writes the bands finished by now; throws
    // what the output throws, EWriteError when zlib fails.
    void RowDone();
    // After the last row: writes every band that is left and the checksum.
    void Finish();

    // The bands, the workers and their queue (pngbands.cpp).
    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Processor cores this process may run on, at least 1.
int UsableCores();
