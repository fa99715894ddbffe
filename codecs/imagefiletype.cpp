/*
 * Chooses the format purely by comparing the path's last characters with each known suffix; the
 * file itself is never opened.
 */
#include "codecs/imagefiletype.h"

namespace {

// Only `text` is folded, and only A-Z, so `lowerSuffix` must already be lower case.
bool EndsWithIgnoringCase(std::string_view text, std::string_view lowerSuffix)
{
    // A shorter text would make the subtraction below wrap around and `substr` throw.
    if (text.size() < lowerSuffix.size())
        return false;
    const std::string_view end = text.substr(text.size() - lowerSuffix.size());
    for (std::size_t i = 0; i < end.size(); ++i) {
        const char c = end[i] >= 'A' && end[i] <= 'Z' ? static_cast<char>(end[i] - 'A' + 'a') : end[i];
        if (c != lowerSuffix[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<ImageFileType> ImageFileTypeOf(std::string_view path)
{
    if (EndsWithIgnoringCase(path, ".bmp"))
        return ImageFileType::Bmp;
    if (EndsWithIgnoringCase(path, ".png"))
        return ImageFileType::Png;
    return std::nullopt;
}
