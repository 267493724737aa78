// autoincrement.h: the values the engine gives AUTOINCREMENT segments.
//
// A create fills every AUTOINCREMENT segment that holds 0 with one more than the greatest value
// the segment has ever held in the file (1 in a new file), so that no value comes twice, not even
// one whose record was deleted. dovek_autoincrement(index_number, segment, high_water) keeps that
// greatest value, in the transaction of the write that changes it:
//   - A segment that leads an index without a null-key mode finds the greatest value of the
//     records still there at the end of its index in one step; its row is raised only when a
//     record holding a value above the row leaves the file or gets another value, which spares
//     the page write at every create.
//   - Any other segment (after the first of its index, or in an index that leaves null keys out)
//     has no such end to look at: its row is raised by every create and update that stores a
//     value above it, so that a create reads one row instead of every record.
// The row is made when an index is built over records already in the file (their greatest value)
// and goes with its index. Files from before the table are given it when they are opened for
// writing (storage_upgrade.cpp).
// A store that hands out the values itself (FileStore::HandsOutAutoincrements, a file on a
// server, where writers of a file do not hold it alone) gives each create the next value of its
// own counter, which never goes back: a value given explicitly, by a create or an update, raises
// it, and the index's end is not asked. There a create that is rolled back leaves a gap.
#ifndef DOVEK_ENGINE_AUTOINCREMENT_H
#define DOVEK_ENGINE_AUTOINCREMENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "engine_core.h"

namespace dovek::engine {

// What one call that creates many records knows of each AUTOINCREMENT segment, so that the rows
// and the index ends are read once per call instead of once per record. It is valid only while
// the call holds the write lock, and only for records the call stores in the order they were
// given values; a copy taken before some records lets them be given their values again.
struct AutoincrementRun {
  struct Segment {
    int32_t index = 0;
    size_t segment = 0;
    int64_t high_water = 0;  // the segment's row as this call left it
    int64_t greatest = 0;    // the greatest value given or held so far: the next one is above it
  };
  std::vector<Segment> segments;
};

// Fills the AUTOINCREMENT fields of `record` that hold 0 and raises the rows of segments whose
// index cannot answer (inside the create's WriteScope). `assigned_first` gets, per index in
// definition order, whether its first segment is an ascending AUTOINCREMENT given a value here:
// a key above every key of the index. DUPLICATE_KEY_VALUE when a segment has no value left.
// With `run`, the values come from what it knows and it learns the record's values: every
// record given values through one run must be stored, or the call that owns it must end.
int32_t AssignAutoincrements(FileConnection& connection, std::string* record,
                             std::vector<bool>* assigned_first, AutoincrementRun* run = nullptr);

// Before an update or a delete stores `new_record` in place of `old_record` (new_record null for
// a delete), inside its WriteScope: keeps the values that leave the file or change when they lie
// above the rows, and raises the rows of segments whose index cannot answer to the new values.
int32_t KeepAutoincrementHighWater(FileConnection& connection, const std::string& old_record,
                                   const std::string* new_record);

// After BuildIndex filled `index` (inside its WriteScope): the row of each AUTOINCREMENT segment
// of the index, from the greatest value the records hold.
int32_t StartAutoincrementHighWater(FileConnection& connection, const IndexDefinition& index);
// Before index `number` is dropped (inside the same WriteScope).
int32_t StopAutoincrementHighWater(FileConnection& connection, int32_t number);

// Whether any index of the file has an AUTOINCREMENT segment.
bool HasAutoincrement(const FileDefinition& definition);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_AUTOINCREMENT_H
