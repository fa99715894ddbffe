#include "codecs/pngwriter.h"

#include "codecs/image_limits.h"
#include "engine/exceptions.h"

#include <exception>
#include <vector>

#include <png.h>

struct PngWriter::State {
    ~State()
    {
        if (png)
            png_destroy_write_struct(&png, &info);
    }

    // Throws what ended libpng's last call: the output's exception, else EWriteError.
    [[noreturn]] void ThrowFailure()
    {
        broken = true;
        if (outputFailure)
            std::rethrow_exception(outputFailure);
        throw EWriteError();
    }

    Output output;
    int width = 0;
    int height = 0;
    int rowsWritten = 0;
    // After a failure libpng's structures may not be used again.
    bool broken = false;
    bool finished = false;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // What the output threw, to be thrown again once libpng has given up.
    std::exception_ptr outputFailure;
    std::vector<png_byte> row;
};

namespace {

// libpng reports its errors by a jump back to the function that set
// png_jmpbuf; these handlers never return and print nothing.
[[noreturn]] void OnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The output is C++: what it throws is kept and libpng is left by its own
// error path, so no exception crosses libpng's C frames.
void OnWrite(png_structp png, png_bytep data, size_t length)
{
    auto* state = static_cast<PngWriter::State*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        state->output(std::span<const std::uint8_t>(data, length));
    } catch (...) {
        state->outputFailure = std::current_exception();
        failed = true;
    }
    if (failed)
        png_error(png, "output");
}

// The output reaches the file as it is made; there is nothing to flush.
void OnFlush(png_structp) {}

// Each call into libpng sits alone in a function without C++ objects, so
// the jump of an error skips no destructor. False when libpng failed.
bool WriteHeader(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height, bool unfiltered)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (unfiltered)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
}

bool WriteRowBytes(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_row(png, row);
    return true;
}

bool WriteEnd(png_structp png)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, nullptr);
    return true;
}

} // namespace

PngWriter::PngWriter(Output output, int width, int height, PngFilter filter)
    : m_state(std::make_unique<State>())
{
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        throw EInvalidGraphic("Bitmap ist ungültig");
    State& s = *m_state;
    s.output = std::move(output);
    s.width = width;
    s.height = height;
    s.row.resize(static_cast<std::size_t>(width) * 3);
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (s.png)
        s.info = png_create_info_struct(s.png);
    if (!s.info)
        throw EWriteError();
    png_set_write_fn(s.png, &s, OnWrite, OnFlush);
    if (!WriteHeader(s.png, s.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     filter == PngFilter::None))
        s.ThrowFailure();
}

PngWriter::~PngWriter() = default;

void PngWriter::WriteRow(std::span<const std::uint32_t> row)
{
    State& s = *m_state;
    if (s.broken || s.finished || s.rowsWritten >= s.height ||
        row.size() != static_cast<std::size_t>(s.width))
        throw EWriteError();
    png_byte* out = s.row.data();
    for (const std::uint32_t rgb : row) {
        *out++ = static_cast<png_byte>(rgb >> 16);
        *out++ = static_cast<png_byte>(rgb >> 8);
        *out++ = static_cast<png_byte>(rgb);
    }
    if (!WriteRowBytes(s.png, s.row.data()))
        s.ThrowFailure();
    ++s.rowsWritten;
}

void PngWriter::Finish()
{
    State& s = *m_state;
    if (s.broken || s.finished || s.rowsWritten != s.height)
        throw EWriteError();
    if (!WriteEnd(s.png))
        s.ThrowFailure();
    s.finished = true;
}
