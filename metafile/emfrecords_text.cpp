// EMF records that draw text.

#include "metafile/emfrecords.h"

#include "metafile/ansitext.h"

namespace {

constexpr std::uint32_t kEtoPdy = 0x2000;
constexpr std::uint32_t kEtoNoRect = 0x0100;
constexpr std::uint32_t kEtoSmallChars = 0x0200;

// `count` characters at `at`: 8-bit text, or UTF-16 when `wide`.
QString readString(const ByteReader& r, std::size_t at, std::uint32_t count, bool wide)
{
    if (!wide)
        return DecodeAnsiText(r.sub(at, count));
    QString string;
    string.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        string.append(QChar(static_cast<char16_t>(r.u16(at + 2 * std::size_t{i}))));
    return string;
}

} // namespace

namespace {

// EMR_EXTTEXTOUTA and EMR_EXTTEXTOUTW: the EMRTEXT at 36 with its reference
// point, count, string offset, options, rectangle and advances.
bool extTextOut(MetafileDC& dc, const ByteReader& r, std::uint32_t type)
{
    const bool wide = type == kEmrExtTextOutW;
    const QPointF reference = pointL(r, 36);
    const std::uint32_t count = r.u32(44);
    const std::uint32_t offString = r.u32(48);
    const std::uint32_t options = r.u32(52);
    const QRectF rect = rectL(r, 56);
    const std::uint32_t offDx = r.u32(72);

    const std::size_t bytes = static_cast<std::size_t>(count) * (wide ? 2 : 1);
    if (count > r.size() || !r.has(offString, bytes))
        return false;
    const QString string = readString(r, offString, count, wide);
    // Advances: one per character, or a pair (x, y) each with ETO_PDY.
    std::vector<double> dx;
    const std::size_t stride = options & kEtoPdy ? 8 : 4;
    if (offDx != 0 && r.has(offDx, count * stride)) {
        dx.resize(count);
        for (std::uint32_t i = 0; i < count; ++i)
            dx[i] = r.i32(offDx + stride * i);
    }
    const bool hasRect = options & (kEtoOpaque | kEtoClipped);
    dc.TextOut(reference, string, dx, options, hasRect ? &rect : nullptr);
    return true;
}

// EMR_SMALLTEXTOUT: reference point, count, options, then the rectangle
// (unless ETO_NO_RECT) and the characters, 8-bit with ETO_SMALL_CHARS.
bool smallTextOut(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    const QPointF reference = pointL(r, 8);
    const std::uint32_t count = r.u32(16);
    const std::uint32_t options = r.u32(20);
    std::size_t at = 36;
    QRectF rect;
    const bool hasRect = !(options & kEtoNoRect);
    if (hasRect) {
        rect = rectL(r, 36);
        at = 52;
    }
    const bool narrow = options & kEtoSmallChars;
    const std::size_t bytes = static_cast<std::size_t>(count) * (narrow ? 1 : 2);
    if (count > r.size() || !r.has(at, bytes))
        return false;
    const QString string = readString(r, at, count, !narrow);
    const bool useRect = hasRect && (options & (kEtoOpaque | kEtoClipped));
    dc.TextOut(reference, string, {}, options & (kEtoOpaque | kEtoClipped), useRect ? &rect : nullptr);
    return true;
}

} // namespace

std::span<const RecordKind> EmfTextRecords()
{
    static constexpr RecordKind kRecords[] = {
        {kEmrExtTextOutA, 76, extTextOut},
        {kEmrExtTextOutW, 76, extTextOut},
        {kEmrSmallTextOut, 36, smallTextOut},
    };
    return kRecords;
}
