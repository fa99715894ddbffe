#include "codecs/colors.h"

#include <array>

namespace {

// The classic grey desktop scheme, as colour references 0x00BBGGRR, by index.
constexpr std::array<std::uint32_t, kSystemColorCount> kSystemColors{
    0xC0C0C0, //  0 scroll bar
    0x808000, //  1 desktop background (teal)
    0x800000, //  2 active caption (navy)
    0x808080, //  3 inactive caption
    0xC0C0C0, //  4 menu
    0xFFFFFF, //  5 window
    0x000000, //  6 window frame
    0x000000, //  7 menu text
    0x000000, //  8 window text
    0xFFFFFF, //  9 caption text
    0xC0C0C0, // 10 active border
    0xC0C0C0, // 11 inactive border
    0x808080, // 12 application work space
    0x800000, // 13 highlight (navy)
    0xFFFFFF, // 14 highlight text
    0xC0C0C0, // 15 button face
    0x808080, // 16 button shadow
    0x808080, // 17 grey text
    0x000000, // 18 button text
    0xC0C0C0, // 19 inactive caption text
    0xFFFFFF, // 20 button highlight
    0x000000, // 21 3D dark shadow
    0xC0C0C0, // 22 3D light
    0x000000, // 23 tool-tip text
    0xE1FFFF, // 24 tool-tip background, red 255, green 255, blue 225
    0x000000, // 25 not defined
    0x800000, // 26 hot-tracked item (navy)
    0xD08410, // 27 gradient of the active caption
    0xB5B5B5, // 28 gradient of the inactive caption
    0x800000, // 29 highlighted menu item (navy)
    0xC0C0C0, // 30 menu bar
};

} // namespace

std::uint32_t SystemColor(int index)
{
    if (index < 0 || index >= kSystemColorCount)
        return 0;
    return kSystemColors[static_cast<std::size_t>(index)];
}

RgbColor ColorToRgb(std::int32_t color)
{
    const std::uint32_t reference =
        color < 0 ? SystemColor(static_cast<int>(static_cast<std::uint32_t>(color) & 0xFFu))
                  : static_cast<std::uint32_t>(color);
    return {static_cast<std::uint8_t>(reference & 0xFFu), static_cast<std::uint8_t>((reference >> 8) & 0xFFu),
            static_cast<std::uint8_t>((reference >> 16) & 0xFFu)};
}

std::uint32_t ColorToRgb24(std::int32_t color)
{
    const RgbColor rgb = ColorToRgb(color);
    return (std::uint32_t{rgb.red} << 16) | (std::uint32_t{rgb.green} << 8) | rgb.blue;
}
