/*
 * Builds a PNG byte stream and hands it to an output callback piece by piece. The constructor
 * checks the size, assembles the signature and the chunks that precede the image data, and sends
 * them. WriteRow then copies each row into the band compressor, and Finish flushes that compressor
 * before the closing chunk. State ties these calls together: it counts rows and remembers failure,
 * so exactly the promised number of rows must arrive before Finish, and nothing is accepted
 * afterwards.
 */
#include "codecs/pngwriter.h"

#include "codecs/image_limits.h"
#include "codecs/pngbands.h"
#include "codecs/utf8.h"
#include "engine/exceptions.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <zlib.h>

namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Appends the most significant byte first, as PNG stores its integers: 300 becomes 0, 0, 1, 44.
void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Appends a whole chunk: length, type, data, CRC of type and data.
void AppendChunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data)
{
    PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    // Taken after the length is appended, because the CRC covers type and data but not the length.
    const std::size_t start = out.size();
    // The array's fifth element is the literal's NUL, which must stay out of the file.
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian32(
        out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

bool KeywordAcceptable(std::string_view keyword)
{
    if (keyword.empty() || keyword.size() > 79 || keyword.front() == ' ' || keyword.back() == ' ' ||
        keyword.find("  ") != std::string_view::npos)
        return false;
    for (const char c : keyword) {
        // Plain char may be signed: byte 0xE9 would compare as -23 and be refused as a control
        // character, whereas as 233 it passes.
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || (u > 126 && u < 161))
            return false;
    }
    return true;
}

// A text chunk's data after the keyword's NUL: iTXt with no compression, no
// language and no translated keyword, or tEXt.
void AppendText(std::vector<std::uint8_t>& out, const PngText& text)
{
    if (!KeywordAcceptable(text.keyword) || text.text.find('\0') != std::string::npos)
        throw EWriteError();
    std::vector<std::uint8_t> data(text.keyword.begin(), text.keyword.end());
    data.push_back(0);
    const bool ascii = std::all_of(text.text.begin(), text.text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Two texts showing the choice: the bytes C3 A9 are valid UTF-8 and go into iTXt, while a lone
    // E9 is not and goes into tEXt unchanged.
    const bool utf8 = !ascii && IsValidUtf8(text.text);
    if (utf8)
        data.insert(data.end(), {0, 0, 0, 0}); // compression flag and method, empty language and translation
    data.insert(data.end(), text.text.begin(), text.text.end());
    if (utf8)
        AppendChunk(out, "iTXt", data);
    else
        AppendChunk(out, "tEXt", data);
}

// IHDR has to be the first chunk after the signature, and pHYs has to precede the image data, so
// the order of the appends matters.
std::vector<std::uint8_t> FileStart(int width, int height, const PngWriteOptions& options)
{
    std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
    std::vector<std::uint8_t> header;
    PutBigEndian32(header, static_cast<std::uint32_t>(width));
    PutBigEndian32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, adaptive filtering, not interlaced
    AppendChunk(out, "IHDR", header);
    if (options.pixelsPerMetre > 0) {
        std::vector<std::uint8_t> resolution;
        PutBigEndian32(resolution, options.pixelsPerMetre);
        PutBigEndian32(resolution, options.pixelsPerMetre);
        resolution.push_back(1); // the unit is the metre
        AppendChunk(out, "pHYs", resolution);
    }
    for (const PngText& text : options.texts)
        AppendText(out, text);
    return out;
}

} // namespace

// `broken` means an output step began and did not complete; since the stream may then end
// mid-chunk, WriteRow and Finish both refuse to continue.
struct PngWriter::State {
    Output output;
    int width = 0;
    int height = 0;
    int rowsWritten = 0;
    bool broken = false;
    bool finished = false;
    std::unique_ptr<PngBandCompressor> bands;
};

// The braces fill PngWriteOptions by position, so they must follow the order of its fields.
PngWriter::PngWriter(Output output, int width, int height, PngFilter filter)
    : PngWriter(std::move(output), width, height, PngWriteOptions{filter, {}, 0, 1, nullptr})
{
}

PngWriter::PngWriter(Output output, int width, int height, const PngWriteOptions& options)
    : m_state(std::make_unique<State>())
{
    if (width < 1 || height < 1 || width > kMaxWrittenImageSide || height > kMaxWrittenImageSide)
        throw EInvalidGraphic("Bitmap ist ungültig");
    State& s = *m_state;
    s.output = std::move(output);
    s.width = width;
    s.height = height;
    // Built in memory before this constructor sends anything, so a text that AppendText refuses
    // throws before the signature goes out.
    const std::vector<std::uint8_t> start = FileStart(width, height, options);
    PngBandCompressor::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.filter = options.filter;
    settings.threads = options.threads > 0 ? options.threads : UsableCores();
    settings.transform = options.transform;
    s.bands = std::make_unique<PngBandCompressor>(s.output, settings);
    s.output(start);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
PngWriter::~PngWriter() = default;

void PngWriter::WriteRow(std::span<const std::uint32_t> row)
{
    State& s = *m_state;
    // These checks run before `broken` is set, so a row of the wrong length is refused without
    // spoiling the file. The length check also bounds the copy below.
    if (s.broken || s.finished || s.rowsWritten >= s.height ||
        row.size() != static_cast<std::size_t>(s.width))
        throw EWriteError();
    std::memcpy(s.bands->NextRow().data(), row.data(), row.size_bytes());
    s.broken = true; // until the row is through
    s.bands->RowDone();
    s.broken = false;
    ++s.rowsWritten;
}

void PngWriter::Finish()
{
    State& s = *m_state;
    if (s.broken || s.finished || s.rowsWritten != s.height)
        throw EWriteError();
    // Set across both steps: if either throws, the flag stays and a second Finish cannot append to
    // a partial ending.
    s.broken = true;
    s.bands->Finish();
    // This chunk carries no data, so its length and CRC are constant and it can be stored whole.
    static constexpr std::uint8_t kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    s.output(kEnd);
    s.broken = false;
    s.finished = true;
}
