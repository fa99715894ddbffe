/*
 * Builds the joined table on the first call; later calls view the same static vector.
 */
#include "metafile/wmfrecords.h"

#include <vector>

std::span<const RecordKind> WmfRecords()
{
    static const std::vector<RecordKind> records = JoinRecordTables(
        {WmfStateRecords(), WmfDrawingRecords(), WmfObjectRecords(), WmfBitmapRecords(), WmfTextRecords()});
    return records;
}
