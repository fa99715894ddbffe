#pragma once
// Text of the 8-bit text records, in the Western Windows code page (the
// metafiles' usual "ANSI" text); bytes without a character there map to
// the same code point.

#include <QString>

#include <cstdint>
#include <span>

QString DecodeAnsiText(std::span<const std::uint8_t> bytes);
