#pragma once
// Builds BMP files in memory for the codec tests: every header field can be
// set to any value, so that each malformed input is one small change.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct BmpFields {
    std::string signature = "BM";
    std::uint32_t headerSize = 40; // 12 gives the OS/2 form
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t colorsUsed = 0;
    std::uint32_t pixelOffset = 0; // 0: the true offset
    // Written right after a 40-byte header, or at offset 40 inside a longer one.
    std::vector<std::uint32_t> masks;
    std::vector<std::uint32_t> table; // 0xRRGGBB; 3 bytes each in the OS/2 form
    std::vector<std::uint8_t> pixels; // the file's pixel data as it stands
};

inline void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    PutU16(out, at, v);
    PutU16(out, at + 2, v >> 16);
}

inline std::uint32_t GetU32(const std::vector<std::uint8_t>& in, std::size_t at)
{
    return in.at(at) | in.at(at + 1) << 8 | in.at(at + 2) << 16 |
           static_cast<std::uint32_t>(in.at(at + 3)) << 24;
}

inline std::uint16_t GetU16(const std::vector<std::uint8_t>& in, std::size_t at)
{
    return static_cast<std::uint16_t>(in.at(at) | in.at(at + 1) << 8);
}

inline std::vector<std::uint8_t> BuildBmp(const BmpFields& fields)
{
    const bool os2 = fields.headerSize == 12;
    std::vector<std::uint8_t> out(14 + std::max<std::uint32_t>(fields.headerSize, 4), 0);
    out[0] = static_cast<std::uint8_t>(fields.signature[0]);
    out[1] = static_cast<std::uint8_t>(fields.signature[1]);
    PutU32(out, 14, fields.headerSize);
    if (os2) {
        PutU16(out, 18, static_cast<std::uint32_t>(fields.width));
        PutU16(out, 20, static_cast<std::uint32_t>(fields.height));
        PutU16(out, 22, fields.planes);
        PutU16(out, 24, fields.bits);
    } else if (fields.headerSize >= 40) {
        PutU32(out, 18, static_cast<std::uint32_t>(fields.width));
        PutU32(out, 22, static_cast<std::uint32_t>(fields.height));
        PutU16(out, 26, fields.planes);
        PutU16(out, 28, fields.bits);
        PutU32(out, 30, fields.compression);
        PutU32(out, 34, fields.imageSize);
        PutU32(out, 46, fields.colorsUsed);
    }
    for (std::size_t i = 0; i < fields.masks.size(); ++i) {
        if (fields.headerSize == 40) {
            out.resize(out.size() + 4);
            PutU32(out, out.size() - 4, fields.masks[i]);
        } else {
            PutU32(out, 14 + 40 + 4 * i, fields.masks[i]);
        }
    }
    for (std::uint32_t c : fields.table) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c >> 16));
        if (!os2)
            out.push_back(0);
    }
    PutU32(out, 10, fields.pixelOffset != 0 ? fields.pixelOffset : static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), fields.pixels.begin(), fields.pixels.end());
    PutU32(out, 2, static_cast<std::uint32_t>(out.size()));
    return out;
}
