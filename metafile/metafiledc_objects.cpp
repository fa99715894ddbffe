// The device context's object table: pens, brushes, fonts and regions the
// records create, select and delete, and the stock objects.

#include "metafile/metafiledc.h"

#include <algorithm>

namespace {

// Keeps the created objects in a vector of slots, where std::monostate marks a free one. AddObject
// picks the slot itself, while SetObject writes to the index it is given. Selecting copies a pen,
// brush or font into m_state, so deleting or replacing the object later does not change what is
// drawn with. A region goes straight to the clip instead. Indexes with the top bit set bypass the
// table and choose stock objects.
constexpr std::size_t kMaxObjects = 65536;

} // namespace

int MetafileDC::AddObject(MetaObject object)
{
    // m_firstFree is only a place to start searching, since SetObject can fill slots ahead of it.
    // With slots 0 to 2 full and slot 1 deleted, the next object gets 1 and the one after it gets
    // 3.
    while (m_firstFree < m_objects.size() && !std::holds_alternative<std::monostate>(m_objects[m_firstFree]))
        ++m_firstFree;
    if (m_firstFree == m_objects.size()) {
        // With every slot taken and the table at its limit, the object is dropped and the caller
        // gets -1.
        if (m_objects.size() >= kMaxObjects)
            return -1;
        m_objects.emplace_back();
    }
    const std::size_t index = m_firstFree++;
    m_objects[index] = std::move(object);
    return static_cast<int>(index);
}

void MetafileDC::SetObject(std::uint32_t index, MetaObject object)
{
    // This check comes before the resize, so a huge index in a record cannot make the table grow
    // without bound.
    if (index >= kMaxObjects)
        return;
    if (index >= m_objects.size())
        m_objects.resize(index + 1);
    m_objects[index] = std::move(object);
}

const MetaObject* MetafileDC::Object(std::uint32_t index) const
{
    if (index >= m_objects.size() || std::holds_alternative<std::monostate>(m_objects[index]))
        return nullptr;
    // The pointer goes into the vector, so a later AddObject or SetObject may leave it dangling.
    // Use it at once and do not keep it.
    return &m_objects[index];
}

void MetafileDC::SelectObject(std::uint32_t index)
{
    // For example, 0x80000005 selects stock object 5, the null brush.
    if (index & 0x80000000u) {
        SelectStockObject(index & 0x7FFFFFFFu);
        return;
    }
    const MetaObject* object = Object(index);
    // An unknown or deleted index keeps the earlier selection.
    if (!object)
        return;
    if (const auto* pen = std::get_if<MetaPen>(object))
        m_state.pen = *pen;
    else if (const auto* brush = std::get_if<MetaBrush>(object))
        m_state.brush = *brush;
    else if (const auto* font = std::get_if<MetaFont>(object))
        m_state.font = *font;
    else if (const auto* region = std::get_if<MetaRegion>(object))
        SelectLogicalClip(region->bounds);
}

void MetafileDC::SelectStockObject(std::uint32_t stock)
{
    auto solidBrush = [&](QColor color) { m_state.brush = MetaBrush{kBsSolid, color, 0, {}}; };
    // The whole pen is reset first, so that no width or dashes of the previous pen carry over.
    auto pen = [&](std::uint32_t style, QColor color) {
        m_state.pen = MetaPen();
        m_state.pen.style = style;
        m_state.pen.color = color;
    };
    auto font = [&](const char* face) {
        m_state.font = MetaFont();
        m_state.font.face = QString::fromLatin1(face);
    };
    switch (stock) {
    case 0:  // WHITE_BRUSH
    case 18: // DC_BRUSH
        solidBrush(Qt::white);
        break;
    case 1:
        solidBrush(QColor(0xC0, 0xC0, 0xC0));
        break;
    case 2:
        solidBrush(QColor(0x80, 0x80, 0x80));
        break;
    case 3:
        solidBrush(QColor(0x40, 0x40, 0x40));
        break;
    case 4:
        solidBrush(Qt::black);
        break;
    case 5: // NULL_BRUSH
        m_state.brush = MetaBrush{kBsNull, Qt::white, 0, {}};
        break;
    case 6:
        pen(kPsSolid, Qt::white);
        break;
    case 7:  // BLACK_PEN
    case 19: // DC_PEN
        pen(kPsSolid, Qt::black);
        break;
    case 8:
        pen(kPsNull, Qt::black);
        break;
    case 10: // fixed-pitch fonts
    case 11:
    case 16:
        font("Courier New");
        break;
    case 12: // variable-pitch fonts
    case 13:
    case 14:
    case 17:
        font("");
        break;
    // Numbers without a case, such as 9 and 15, change nothing.
    default:
        break;
    }
}

void MetafileDC::DeleteObject(std::uint32_t index)
{
    if (index >= m_objects.size())
        return;
    m_objects[index] = std::monostate();
    // AddObject searches only upward, so the start has to move back to a freed slot or that slot
    // would not be found again.
    m_firstFree = std::min<std::size_t>(m_firstFree, index);
}
