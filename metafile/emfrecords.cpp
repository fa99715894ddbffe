/*
 * Joins the five group tables on the first call and reuses the result.
 */
#include "metafile/emfrecords.h"

#include <vector>

std::span<const RecordKind> EmfRecords()
{
    static const std::vector<RecordKind> records = JoinRecordTables(
        {EmfStateRecords(), EmfDrawingRecords(), EmfObjectRecords(), EmfBitmapRecords(), EmfTextRecords()});
    return records;
}
