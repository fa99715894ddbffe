#pragma once
// Conversions of the field texts. Texts are byte strings (UTF-8 from the
// window); only ASCII bytes can be part of an accepted text.

#include <cstdint>
#include <string_view>

// Decimal text -> signed count of ten-thousandths (value rounded to 4 places).
// Raises EConvertError "'<text>' ist kein gültiger Fließkommawert".
std::int64_t ParseFixed4(std::string_view text, char decimalSeparator);

// Decimal or "$"-hexadecimal text -> signed 32-bit integer.
// Raises EConvertError "'<text>' ist kein gültiger Integerwert".
std::int32_t ParseInt32(std::string_view text);
