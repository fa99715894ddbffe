#pragma once
// Builds small enhanced and placeable Windows metafiles in memory for the
// metafile tests, and renders them into images.

#include "pictures/metafile.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(Bytes& b, std::uint32_t v)
{
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}

inline void set32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t floatBits(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// COLORREF: red in the low byte.
constexpr std::uint32_t rgb(int r, int g, int b)
{
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
           (static_cast<std::uint32_t>(b) << 16);
}

// A packed bottom-up DIB with a 40-byte header and 24 bits per pixel.
// `rows` lists the pixels top row first, as RGB values.
inline Bytes dib24(int width, const std::vector<std::vector<QRgb>>& rows)
{
    Bytes b;
    const int height = static_cast<int>(rows.size());
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(width));
    put32(b, static_cast<std::uint32_t>(height));
    put16(b, 1);
    put16(b, 24);
    for (int i = 0; i < 6; ++i)
        put32(b, 0);
    const int stride = (width * 3 + 3) & ~3;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const QRgb p = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            b.push_back(static_cast<std::uint8_t>(qBlue(p)));
            b.push_back(static_cast<std::uint8_t>(qGreen(p)));
            b.push_back(static_cast<std::uint8_t>(qRed(p)));
        }
        for (int pad = width * 3; pad < stride; ++pad)
            b.push_back(0xEE); // padding bytes must not show
    }
    return b;
}

// Enhanced metafile. The default reference device has 96 pixels per inch
// (960 pixels on 254 mm) and the frame is 96 x 48 pixels, so a 96 x 48 image
// shows device pixels one to one.
class EmfBuilder {
public:
    explicit EmfBuilder(std::initializer_list<std::int32_t> frame = {0, 0, 2540, 1270},
                        std::initializer_list<std::int32_t> bounds = {0, 0, 95, 47})
    {
        put32(m_data, 1);   // EMR_HEADER
        put32(m_data, 108); // header size
        for (std::int32_t v : bounds)
            put32(m_data, static_cast<std::uint32_t>(v));
        for (std::int32_t v : frame)
            put32(m_data, static_cast<std::uint32_t>(v));
        put32(m_data, 0x464D4520); // " EMF"
        put32(m_data, 0x10000);    // version
        put32(m_data, 0);          // nBytes, set by finish()
        put32(m_data, 0);          // nRecords, set by finish()
        put16(m_data, 8);          // handles
        put16(m_data, 0);
        put32(m_data, 0); // description
        put32(m_data, 0);
        put32(m_data, 0);   // palette entries
        put32(m_data, 960); // device pixels
        put32(m_data, 960);
        put32(m_data, 254); // device millimetres
        put32(m_data, 254);
        put32(m_data, 0); // pixel format
        put32(m_data, 0);
        put32(m_data, 0);      // OpenGL
        put32(m_data, 254000); // micrometres
        put32(m_data, 254000);
        m_records = 1;
    }

    // A record of 32-bit fields after the type and size.
    EmfBuilder& rec(std::uint32_t type, std::initializer_list<std::uint32_t> fields)
    {
        Bytes payload;
        for (std::uint32_t f : fields)
            put32(payload, f);
        return raw(type, payload);
    }

    // A record with a byte payload, padded to four bytes.
    EmfBuilder& raw(std::uint32_t type, const Bytes& payload)
    {
        const std::size_t size = (8 + payload.size() + 3) & ~std::size_t{3};
        put32(m_data, type);
        put32(m_data, static_cast<std::uint32_t>(size));
        m_data.insert(m_data.end(), payload.begin(), payload.end());
        m_data.resize(m_data.size() + (size - 8 - payload.size()), 0);
        ++m_records;
        return *this;
    }

    Bytes finish(bool withEof = true)
    {
        Bytes out = m_data;
        if (withEof) {
            put32(out, 14); // EMR_EOF
            put32(out, 20);
            put32(out, 0);
            put32(out, 0);
            put32(out, 20);
        }
        set32(out, 48, static_cast<std::uint32_t>(out.size()));
        set32(out, 52, m_records + (withEof ? 1 : 0));
        return out;
    }

private:
    Bytes m_data;
    std::uint32_t m_records = 0;
};

// Placeable Windows metafile with the box (0, 0, 96, 48) at 96 units per
// inch: a 96 x 48 image shows logical units one to one.
class WmfBuilder {
public:
    explicit WmfBuilder(std::initializer_list<std::int16_t> box = {0, 0, 96, 48}, std::uint16_t inch = 96)
    {
        put32(m_head, 0x9AC6CDD7);
        put16(m_head, 0); // handle
        for (std::int16_t v : box)
            put16(m_head, static_cast<std::uint16_t>(v));
        put16(m_head, inch);
        put32(m_head, 0); // reserved
        std::uint16_t checksum = 0;
        for (std::size_t i = 0; i < 20; i += 2)
            checksum ^= static_cast<std::uint16_t>(m_head[i] | (m_head[i + 1] << 8));
        put16(m_head, checksum);
    }

    // A record of 16-bit parameters in file order.
    WmfBuilder& rec(std::uint16_t function, std::initializer_list<std::int32_t> params)
    {
        Bytes payload;
        for (std::int32_t p : params)
            put16(payload, static_cast<std::uint16_t>(p));
        return raw(function, payload);
    }

    // A record with a byte payload, padded to 16 bits.
    WmfBuilder& raw(std::uint16_t function, const Bytes& payload)
    {
        const std::size_t words = 3 + (payload.size() + 1) / 2;
        put32(m_records, static_cast<std::uint32_t>(words));
        put16(m_records, function);
        m_records.insert(m_records.end(), payload.begin(), payload.end());
        if (payload.size() % 2)
            m_records.push_back(0);
        m_maxRecord = std::max<std::uint32_t>(m_maxRecord, static_cast<std::uint32_t>(words));
        return *this;
    }

    Bytes finish(bool withEof = true)
    {
        Bytes records = m_records;
        if (withEof) {
            put32(records, 3);
            put16(records, 0);
        }
        Bytes out = m_head;
        put16(out, 1); // memory metafile
        put16(out, 9); // header words
        put16(out, 0x0300);
        put32(out, static_cast<std::uint32_t>(9 + records.size() / 2));
        put16(out, 16); // objects
        put32(out, m_maxRecord);
        put16(out, 0);
        out.insert(out.end(), records.begin(), records.end());
        return out;
    }

private:
    Bytes m_head;
    Bytes m_records;
    std::uint32_t m_maxRecord = 3;
};

// Loads the bytes as a metafile and draws it at `size` onto white.
inline QImage render(const Bytes& bytes, QSize size = QSize(96, 48))
{
    TMetafile metafile;
    metafile.LoadFromBytes(bytes);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    metafile.Draw(painter, QRect(QPoint(0, 0), size));
    return image;
}

inline QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}
