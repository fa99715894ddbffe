#pragma once
// Colour values in the program's 32-bit colour encoding and their conversion
// to the red, green and blue that the screen shows. Plain C++: the
// command-line tools use the same conversion as the window.
//
// Encoding of a colour value:
// - negative: a system colour; the low byte is its index in the table of
//   system colours (see SystemColor). Indices without a colour show black.
// - non-negative: a colour reference 0xHHBBGGRR with red in the low byte.
//   High byte 0 is a plain colour. High bytes 1 (palette index) and 2
//   (palette-relative colour) and every other high byte have no palette to
//   refer to here: the screen shows the low 24 bits as a plain colour, so
//   0x0123D308 (the colour of the non-escaping points of the default fields)
//   shows as red 8, green 211, blue 35. The value itself is never changed;
//   only what is shown is decided here.

#include <cstdint>

struct RgbColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const RgbColor&, const RgbColor&) = default;
};

// Number of defined system colour indices (0..30).
inline constexpr int kSystemColorCount = 31;

// The system colour of `index` as a colour reference 0x00BBGGRR (the classic
// grey desktop scheme); 0 (black) for an index without a colour.
std::uint32_t SystemColor(int index);

// The colour the screen shows for a colour value.
RgbColor ColorToRgb(std::int32_t color);

// The same as 0x00RRGGBB, the order of most pixel formats.
std::uint32_t ColorToRgb24(std::int32_t color);

// System colour values (negative: bit 31 set, index in the low byte).
inline constexpr std::int32_t SystemColorValue(int index)
{
    return static_cast<std::int32_t>(0x80000000u | static_cast<std::uint32_t>(index));
}

inline constexpr std::int32_t clScrollBar = SystemColorValue(0);
inline constexpr std::int32_t clBackground = SystemColorValue(1);
inline constexpr std::int32_t clActiveCaption = SystemColorValue(2);
inline constexpr std::int32_t clInactiveCaption = SystemColorValue(3);
inline constexpr std::int32_t clMenu = SystemColorValue(4);
inline constexpr std::int32_t clWindow = SystemColorValue(5);
inline constexpr std::int32_t clWindowFrame = SystemColorValue(6);
inline constexpr std::int32_t clMenuText = SystemColorValue(7);
inline constexpr std::int32_t clWindowText = SystemColorValue(8);
inline constexpr std::int32_t clCaptionText = SystemColorValue(9);
inline constexpr std::int32_t clActiveBorder = SystemColorValue(10);
inline constexpr std::int32_t clInactiveBorder = SystemColorValue(11);
inline constexpr std::int32_t clAppWorkSpace = SystemColorValue(12);
inline constexpr std::int32_t clHighlight = SystemColorValue(13);
inline constexpr std::int32_t clHighlightText = SystemColorValue(14);
inline constexpr std::int32_t clBtnFace = SystemColorValue(15);
inline constexpr std::int32_t clBtnShadow = SystemColorValue(16);
inline constexpr std::int32_t clGrayText = SystemColorValue(17);
inline constexpr std::int32_t clBtnText = SystemColorValue(18);
inline constexpr std::int32_t clInactiveCaptionText = SystemColorValue(19);
inline constexpr std::int32_t clBtnHighlight = SystemColorValue(20);
inline constexpr std::int32_t cl3DDkShadow = SystemColorValue(21);
inline constexpr std::int32_t cl3DLight = SystemColorValue(22);
inline constexpr std::int32_t clInfoText = SystemColorValue(23);
inline constexpr std::int32_t clInfoBk = SystemColorValue(24);

// Plain colours (0x00BBGGRR).
inline constexpr std::int32_t clBlack = 0x000000;
inline constexpr std::int32_t clMaroon = 0x000080;
inline constexpr std::int32_t clGreen = 0x008000;
inline constexpr std::int32_t clOlive = 0x008080;
inline constexpr std::int32_t clNavy = 0x800000;
inline constexpr std::int32_t clPurple = 0x800080;
inline constexpr std::int32_t clTeal = 0x808000;
inline constexpr std::int32_t clGray = 0x808080;
inline constexpr std::int32_t clSilver = 0xC0C0C0;
inline constexpr std::int32_t clRed = 0x0000FF;
inline constexpr std::int32_t clLime = 0x00FF00;
inline constexpr std::int32_t clYellow = 0x00FFFF;
inline constexpr std::int32_t clBlue = 0xFF0000;
inline constexpr std::int32_t clFuchsia = 0xFF00FF;
inline constexpr std::int32_t clAqua = 0xFFFF00;
inline constexpr std::int32_t clWhite = 0xFFFFFF;
