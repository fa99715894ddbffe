#pragma once
// The record table of a metafile player: for each record type played, the
// least size its fixed fields need and the handler that plays it. EMF
// (emfrecords.h) and WMF (wmfrecords.h) each have one, joined from the tables
// of their groups of records; types not in a table are skipped.

#include "codecs/bytereader.h"
#include "metafile/metafiledc.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

// Plays one record through the device context. `record` holds all its bytes,
// the record header included, at least the kind's least size. False when the
// record does not fit its own counts: playback must end.
using RecordHandler = bool (*)(MetafileDC& dc, const ByteReader& record, std::uint32_t type);

struct RecordKind {
    std::uint32_t type;
    std::uint32_t minSize; // bytes, record header included; a shorter record is malformed
    RecordHandler play;
};

// Handlers for the table of records that call one operation of the device
// context: without a field, or with the one field `Read` takes from the record.
template <auto Operation> bool NoField(MetafileDC& dc, const ByteReader&, std::uint32_t)
{
    (dc.*Operation)();
    return true;
}

template <auto Operation, auto Read> bool OneField(MetafileDC& dc, const ByteReader& record, std::uint32_t)
{
    (dc.*Operation)(Read(record));
    return true;
}

// One table of the groups' records, in increasing order of type, for
// PlayRecord. A type in two groups is a programming error: it aborts.
std::vector<RecordKind> JoinRecordTables(std::initializer_list<std::span<const RecordKind>> groups);

// Largest number of records one playback handles.
inline constexpr std::size_t kMaxPlayedRecords = 1'000'000;

// Where a record lies: its type and its size in bytes, header included.
struct RecordHead {
    std::uint32_t type;
    std::uint64_t size;
};

// Reads the head of the record at `offset` of `in`; none where the records
// end: the end-of-file record, or a head that does not fit or is malformed.
using RecordHeadReader = std::optional<RecordHead> (*)(const ByteReader& in, std::size_t offset);

// Plays the records of `in` from `offset` on by their table, one after the
// other: a type without an entry is skipped; playback ends at the end of the
// records, at a record that does not fit the data, is shorter than its kind's
// least size or does not fit its own counts, when the device context's budget
// is spent, or after kMaxPlayedRecords records.
void PlayRecords(std::span<const RecordKind> table, MetafileDC& dc, const ByteReader& in, std::size_t offset,
                 RecordHeadReader head);
