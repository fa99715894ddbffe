#include "codecs/pngdecoder.h"

#include "codecs/image_limits.h"

#include <bit>
#include <csetjmp>
#include <string>
#include <vector>

#include <png.h>

// libpng reports errors through a callback that must not return; it jumps
// back with longjmp to the function that called setjmp. Those functions hold
// no objects with destructors: everything they own lives in the caller's
// frame or in libpng's structures, freed on both ways out.

namespace {

// Largest allocation for one chunk's data (a palette, a transparency table;
// skipped chunks are never stored). Far above what a real icon needs.
constexpr png_alloc_size_t kMaxChunkBytes = 1 << 20;
// Largest number of stored chunks of the kinds libpng keeps in lists: of a
// picture, and of the text chunks read by ReadPngTexts.
constexpr png_uint_32 kMaxCachedChunks = 64;
constexpr png_uint_32 kMaxCachedTextChunks = 256;

// Ancillary chunks read by nothing that shows the picture: handled as unknown
// chunks and skipped without being stored or inflated. Transparency (tRNS) is
// the one ancillary chunk read.
constexpr png_byte kSkippedChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                      "sBIT\0sCAL\0sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";
constexpr int kSkippedChunkCount = sizeof kSkippedChunks / 5;

struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

void ReadFromSource(png_structp png, png_bytep target, png_size_t count)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (count > source->size - source->position)
        png_error(png, "data ends early");
    for (png_size_t i = 0; i < count; ++i)
        target[i] = source->data[source->position + i];
    source->position += count;
}

void OnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Creates the read structures with the bounds and the source set; false when
// libpng cannot make them.
bool Open(Source& source, png_structp& png, png_infop& info)
{
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png == nullptr)
        return false;
    info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, ReadFromSource);
    png_set_user_limits(png, static_cast<png_uint_32>(kMaxImageSide),
                        static_cast<png_uint_32>(kMaxImageSide));
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, kSkippedChunkCount);
    return true;
}

// Reads up to the image data; `texts` and `count` point into libpng's info,
// valid until the structures are destroyed. False on any error.
bool ReadTextInfo(png_structp png, png_infop info, png_textp* texts, int* count)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    *count = png_get_text(png, info, texts, nullptr);
    return true;
}

// 0 on success. `rows` holds one pointer per row of the picture.
int ReadPixels(Source* source, PngSize size, png_bytepp rows)
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!Open(*source, png, info))
        return 1;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 1;
    }
    png_read_info(png, info);
    if (png_get_image_width(png, info) != static_cast<png_uint_32>(size.width) ||
        png_get_image_height(png, info) != static_cast<png_uint_32>(size.height))
        png_error(png, "size changed");
    // Every kind of pixel becomes 8-bit B, G, R, A (or A, R, G, B) bytes.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    if constexpr (std::endian::native == std::endian::little)
        png_set_bgr(png);
    else
        png_set_swap_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(size.width) * 4)
        png_error(png, "unexpected row size");
    png_read_image(png, rows);
    // Whatever follows the pixel data is not read.
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
}

} // namespace

bool DecodePng(std::span<const std::uint8_t> data, PngSize size, std::uint8_t* pixels, std::size_t stride)
{
    if (!ImageSizeAcceptable(size.width, size.height) || stride < static_cast<std::size_t>(size.width) * 4)
        return false;
    std::vector<png_bytep> rows(static_cast<std::size_t>(size.height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = pixels + y * stride;
    Source source{data.data(), data.size(), 0};
    return ReadPixels(&source, size, rows.data()) == 0;
}

std::optional<std::vector<PngText>> ReadPngTexts(std::span<const std::uint8_t> data)
{
    Source source{data.data(), data.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png == nullptr)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &source, ReadFromSource);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxCachedTextChunks);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_textp texts = nullptr;
    int count = 0;
    std::optional<std::vector<PngText>> result;
    if (ReadTextInfo(png, info, &texts, &count)) {
        result.emplace();
        for (int i = 0; i < count; ++i) {
            const png_text& text = texts[i];
            const std::size_t length =
                text.compression >= PNG_ITXT_COMPRESSION_NONE ? text.itxt_length : text.text_length;
            result->push_back({text.key, std::string(text.text, length)});
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}
