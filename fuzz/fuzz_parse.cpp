// Field conversions: every text either gives a value that survives a round
// trip through its own decimal form, or exactly the conversion's error.

#include "engine/exceptions.h"
#include "engine/parse.h"
#include "fuzz/fuzz_common.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// The count of ten-thousandths written back with four fraction digits, which
// the reader takes exactly (the scale is then 10^0 and the digits fit).
std::string FormatFixed4(std::int64_t count, char separator)
{
    const bool negative = count < 0;
    const std::uint64_t magnitude =
        negative ? std::uint64_t{0} - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%04u", static_cast<unsigned>(magnitude % 10000));
    return std::string(negative ? "-" : "") + std::to_string(magnitude / 10000) + separator + fraction;
}

template <class Parse> void CheckRejection(std::string_view text, const char* kind, Parse parse)
{
    try {
        parse();
    } catch (const EConvertError& error) {
        const std::string expected = "'" + std::string(text) + "' ist kein gültiger " + kind;
        if (error.Message() != expected)
            fuzz::Fail("wrong conversion message", error.what());
        return;
    }
    // Not reached for a rejected text; callers only get here on acceptance.
}

void FuzzFixed4(std::string_view text, char separator)
{
    std::int64_t value = 0;
    bool accepted = false;
    fuzz::Guarded<EConvertError>([&] {
        CheckRejection(text, "Fließkommawert", [&] {
            value = ParseFixed4(text, separator);
            accepted = true;
        });
    });
    if (!accepted)
        return;
    if (ParseFixed4(text, separator) != value)
        fuzz::Fail("ParseFixed4", "second reading differs");
    const std::string again = FormatFixed4(value, separator);
    std::int64_t reread = 0;
    fuzz::Guarded<>([&] { reread = ParseFixed4(again, separator); });
    if (reread != value)
        fuzz::Fail("ParseFixed4 round trip", again.c_str());
}

void FuzzInt32(std::string_view text)
{
    std::int32_t value = 0;
    bool accepted = false;
    fuzz::Guarded<EConvertError>([&] {
        CheckRejection(text, "Integerwert", [&] {
            value = ParseInt32(text);
            accepted = true;
        });
    });
    if (!accepted)
        return;
    if (ParseInt32(text) != value)
        fuzz::Fail("ParseInt32", "second reading differs");
    const std::string again = std::to_string(value);
    std::int32_t reread = 0;
    fuzz::Guarded<>([&] { reread = ParseInt32(again); });
    if (reread != value)
        fuzz::Fail("ParseInt32 round trip", again.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FuzzFixed4(text, ',');
    FuzzFixed4(text, '.');
    FuzzInt32(text);
    return 0;
}
