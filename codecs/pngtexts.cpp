#include "codecs/pngtexts.h"

#include <png.h>

// libpng reports errors through a callback that must not return; it jumps
// back with longjmp to the function that called setjmp. That function holds
// no objects with destructors.

namespace {

constexpr png_alloc_size_t kMaxChunkBytes = 1 << 20;
constexpr png_uint_32 kMaxCachedChunks = 256;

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

// Reads up to the image data; `texts` and `count` point into libpng's info,
// valid until the structures are destroyed. False on any error.
bool ReadInfo(png_structp png, png_infop info, png_textp* texts, int* count)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    *count = png_get_text(png, info, texts, nullptr);
    return true;
}

} // namespace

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
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_textp texts = nullptr;
    int count = 0;
    std::optional<std::vector<PngText>> result;
    if (ReadInfo(png, info, &texts, &count)) {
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
