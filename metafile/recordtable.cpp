/*
 * Merges the groups of records into one table sorted by type and plays a metafile's records
 * against it. The order matters because PlayRecord finds each handler by binary search.
 * PlayRecords gets each head from the caller's reader, so one loop serves formats with different
 * headers, and gives the handler a reader cut to that one record.
 */
#include "metafile/recordtable.h"

#include <cstdlib>

std::vector<RecordKind> JoinRecordTables(std::initializer_list<std::span<const RecordKind>> groups)
{
    std::vector<RecordKind> table;
    for (const std::span<const RecordKind> group : groups)
        table.insert(table.end(), group.begin(), group.end());
    std::sort(table.begin(), table.end(),
              [](const RecordKind& a, const RecordKind& b) { return a.type < b.type; });
    // Sorting has made equal types neighbours, so comparing adjacent entries finds any duplicate.
    const auto twice =
        std::adjacent_find(table.begin(), table.end(),
                           [](const RecordKind& a, const RecordKind& b) { return a.type == b.type; });
    if (twice != table.end())
        std::abort();
    return table;
}

namespace {

// Plays one record; false when playback must end.
bool PlayRecord(std::span<const RecordKind> table, MetafileDC& dc, const ByteReader& record,
                std::uint32_t type)
{
    const auto kind = std::lower_bound(table.begin(), table.end(), type,
                                       [](const RecordKind& k, std::uint32_t t) { return k.type < t; });
    // An unknown type counts as played, so the caller steps over it by its size.
    if (kind == table.end() || kind->type != type)
        return true;
    // The size is tested first, so a handler can read its fixed fields unchecked.
    return record.size() >= kind->minSize && kind->play(dc, record, type);
}

} // namespace

void PlayRecords(std::span<const RecordKind> table, MetafileDC& dc, const ByteReader& in, std::size_t offset,
                 RecordHeadReader head)
{
    for (std::size_t records = 0; records < kMaxPlayedRecords && !dc.Stopped(); ++records) {
        const std::optional<RecordHead> record = head(in, offset);
        if (!record || !in.has(offset, record->size))
            return;
        const auto size = static_cast<std::size_t>(record->size);
        if (!PlayRecord(table, dc, ByteReader(in.sub(offset, size)), record->type))
            return;
        offset += size;
    }
}
