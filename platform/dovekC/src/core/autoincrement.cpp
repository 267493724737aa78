// autoincrement.cpp: AUTOINCREMENT values and their high-water marks (see autoincrement.h).
#include "autoincrement.h"

#include "record_store.h"

namespace dovek::engine {
namespace {

bool AllZero(const uint8_t* bytes, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

void StoreSigned(int64_t value, int32_t length, uint8_t* bytes) {
  auto bits = static_cast<uint64_t>(value);
  for (int32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int64_t LargestOfWidth(int32_t length) {
  return length >= 8 ? INT64_MAX : (int64_t{1} << (8 * length - 1)) - 1;
}

// Whether the end of the index gives the greatest value of the segment among the records: the
// segment leads the index and the index holds every record.
bool IndexAnswers(const IndexSpec& spec, size_t segment) {
  if (segment != 0) return false;
  for (const KeySegmentSpec& s : spec.segments) {
    if (s.null_key_mode != DOVEK_NULL_KEY_MODE_NONE) return false;
  }
  return true;
}

// The greatest value of a leading segment among the records, from the end of its index: decoded
// from the key column where the encoding allows (the index answers alone), else from the record.
int32_t LargestInIndex(FileConnection& connection, const IndexDefinition& index, int64_t* largest) {
  const KeySegmentSpec& spec = index.spec.segments[0];
  const bool decodable = KeyDecodable(index.spec);
  *largest = 0;
  RecordRow row;
  int32_t status = connection.store->ReadIndexEnd(index, !spec.descending, !decodable, &row);
  if (status == DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND) return DOVEK_STATUS_CODE_SUCCESS;
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  int64_t value = 0;
  bool found = false;
  if (decodable) {
    // The raw key starts with the leading segment's bytes.
    std::string raw;
    status = DecodeKey(index.spec, reinterpret_cast<const uint8_t*>(row.key_column.data()),
                       row.key_column.size(), &raw);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    found = true;
    value = LoadSignedInteger(reinterpret_cast<const uint8_t*>(raw.data()), spec.length);
  } else {
    found = IntegerFieldValue(spec, reinterpret_cast<const uint8_t*>(row.data.data()),
                              row.data.size(), &value);
  }
  if (found && value > 0) *largest = value;
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t ReadHighWater(FileConnection& connection, int32_t index, size_t segment, int64_t* value) {
  return connection.store->ReadHighWater(index, segment, value);
}

int32_t WriteHighWater(FileConnection& connection, int32_t index, size_t segment, int64_t value) {
  return connection.store->WriteHighWater(index, segment, value);
}

// Raises the row of the segment to `value` when it lies above it.
int32_t RaiseHighWater(FileConnection& connection, int32_t index, size_t segment, int64_t value) {
  int64_t kept = 0;
  int32_t status = ReadHighWater(connection, index, segment, &kept);
  if (status == DOVEK_STATUS_CODE_SUCCESS && value > kept) {
    status = WriteHighWater(connection, index, segment, value);
  }
  return status;
}

// One AUTOINCREMENT field of the records and the greatest value it holds.
struct FieldMaximum {
  int32_t index = 0;
  size_t segment = 0;
  KeySegmentSpec spec;
  int64_t greatest = 0;
};

// One pass over every record for the greatest value of each field.
int32_t ScanGreatest(FileConnection& connection, std::vector<FieldMaximum>* fields) {
  if (fields->empty()) return DOVEK_STATUS_CODE_SUCCESS;
  bool reached_end = false;
  return connection.store->VisitRows(
      nullptr, true, true, 0, std::string(), -1, true,
      [fields](const VisitedRow& row) {
        for (FieldMaximum& field : *fields) {
          int64_t value = 0;
          if (IntegerFieldValue(field.spec, row.data, row.data_length, &value) &&
              value > field.greatest) {
            field.greatest = value;
          }
        }
        return true;
      },
      &reached_end);
}

}  // namespace

namespace {

// The greatest value a segment has held: its row, and the end of its index where that answers.
int32_t GreatestSoFar(FileConnection& connection, const IndexDefinition& index, size_t segment,
                      int64_t high_water, int64_t* greatest) {
  int64_t largest = 0;
  if (IndexAnswers(index.spec, segment)) {
    const int32_t status = LargestInIndex(connection, index, &largest);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  }
  *greatest = high_water > largest ? high_water : largest;
  return DOVEK_STATUS_CODE_SUCCESS;
}

// The run's entry of a segment, read from the file the first time the run meets it.
int32_t RunSegment(FileConnection& connection, const IndexDefinition& index, size_t segment,
                   AutoincrementRun& run, AutoincrementRun::Segment** entry) {
  for (AutoincrementRun::Segment& known : run.segments) {
    if (known.index == index.number && known.segment == segment) {
      *entry = &known;
      return DOVEK_STATUS_CODE_SUCCESS;
    }
  }
  AutoincrementRun::Segment made;
  made.index = index.number;
  made.segment = segment;
  int32_t status = ReadHighWater(connection, index.number, segment, &made.high_water);
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = GreatestSoFar(connection, index, segment, made.high_water, &made.greatest);
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  run.segments.push_back(made);
  *entry = &run.segments.back();
  return DOVEK_STATUS_CODE_SUCCESS;
}

}  // namespace

namespace {

// A segment's value from a store that hands them out (autoincrement.h): the next one for a field
// that holds 0, else the given value, which raises the store's mark when it lies above it.
int32_t AssignFromStore(FileConnection& connection, const IndexDefinition& index, size_t segment,
                        uint8_t* bytes, bool* assigned) {
  const KeySegmentSpec& spec = index.spec.segments[segment];
  *assigned = AllZero(bytes + spec.offset, spec.length);
  if (!*assigned) {
    return connection.store->WriteHighWater(index.number, segment,
                                            LoadSignedInteger(bytes + spec.offset, spec.length));
  }
  int64_t value = 0;
  const int32_t status = connection.store->TakeAutoincrement(index.number, segment, &value);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  // No value is left for this width: refusing is better than wrapping onto a used one.
  if (value > LargestOfWidth(spec.length)) return DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE;
  StoreSigned(value, spec.length, bytes + spec.offset);
  return DOVEK_STATUS_CODE_SUCCESS;
}

}  // namespace

int32_t AssignAutoincrements(FileConnection& connection, std::string* record,
                             std::vector<bool>* assigned_first, AutoincrementRun* run) {
  auto* bytes = reinterpret_cast<uint8_t*>(&(*record)[0]);
  assigned_first->assign(connection.definition.indexes.size(), false);
  const bool from_store = connection.store->HandsOutAutoincrements();
  size_t position = 0;
  for (const auto& entry : connection.definition.indexes) {
    const size_t index_position = position++;
    const IndexDefinition& index = entry.second;
    for (size_t i = 0; i < index.spec.segments.size(); ++i) {
      const KeySegmentSpec& spec = index.spec.segments[i];
      if (spec.data_type != DOVEK_DATA_TYPE_AUTOINCREMENT) continue;
      if (from_store) {
        bool assigned = false;
        const int32_t status = AssignFromStore(connection, index, i, bytes, &assigned);
        if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
        if (assigned && i == 0 && !spec.descending) (*assigned_first)[index_position] = true;
        continue;
      }
      const bool answers = IndexAnswers(index.spec, i);
      AutoincrementRun::Segment* known = nullptr;
      int64_t high_water = 0;
      int32_t status = run != nullptr ? RunSegment(connection, index, i, *run, &known)
                                      : ReadHighWater(connection, index.number, i, &high_water);
      if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
      if (known != nullptr) high_water = known->high_water;
      int64_t value = LoadSignedInteger(bytes + spec.offset, spec.length);
      if (AllZero(bytes + spec.offset, spec.length)) {
        int64_t largest = 0;
        if (known != nullptr) {
          largest = known->greatest;
        } else {
          status = GreatestSoFar(connection, index, i, high_water, &largest);
          if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
        }
        // No value is left for this width: refusing is better than wrapping onto a used one.
        if (largest >= LargestOfWidth(spec.length)) return DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE;
        value = largest + 1;
        StoreSigned(value, spec.length, bytes + spec.offset);
        if (i == 0 && !spec.descending) (*assigned_first)[index_position] = true;
      }
      if (!answers && value > high_water) {
        status = WriteHighWater(connection, index.number, i, value);
        if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
        if (known != nullptr) known->high_water = value;
      }
      if (known != nullptr && value > known->greatest) known->greatest = value;
    }
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t KeepAutoincrementHighWater(FileConnection& connection, const std::string& old_record,
                                   const std::string* new_record) {
  const auto* old_bytes = reinterpret_cast<const uint8_t*>(old_record.data());
  for (const auto& entry : connection.definition.indexes) {
    const IndexDefinition& index = entry.second;
    for (size_t i = 0; i < index.spec.segments.size(); ++i) {
      const KeySegmentSpec& spec = index.spec.segments[i];
      if (spec.data_type != DOVEK_DATA_TYPE_AUTOINCREMENT) continue;
      int64_t old_value = 0;
      int64_t new_value = 0;
      const bool had = IntegerFieldValue(spec, old_bytes, old_record.size(), &old_value);
      const bool has = new_record != nullptr &&
                       IntegerFieldValue(spec, reinterpret_cast<const uint8_t*>(new_record->data()),
                                         new_record->size(), &new_value);
      if (had && has && old_value == new_value) continue;
      int32_t status = DOVEK_STATUS_CODE_SUCCESS;
      if (connection.store->HandsOutAutoincrements()) {
        // The store's mark never goes back: only a new value above it moves it.
        if (has) status = connection.store->WriteHighWater(index.number, i, new_value);
      } else if (IndexAnswers(index.spec, i)) {
        // The value leaves the index's end: keep it, or a later create would give it again.
        if (had && old_value > 0) status = RaiseHighWater(connection, index.number, i, old_value);
      } else if (has) {
        status = RaiseHighWater(connection, index.number, i, new_value);
      }
      if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    }
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t StartAutoincrementHighWater(FileConnection& connection, const IndexDefinition& index) {
  std::vector<FieldMaximum> fields;
  for (size_t i = 0; i < index.spec.segments.size(); ++i) {
    if (index.spec.segments[i].data_type != DOVEK_DATA_TYPE_AUTOINCREMENT) continue;
    fields.push_back({index.number, i, index.spec.segments[i], 0});
  }
  int32_t status = ScanGreatest(connection, &fields);
  for (const FieldMaximum& field : fields) {
    if (status != DOVEK_STATUS_CODE_SUCCESS) break;
    status = WriteHighWater(connection, field.index, field.segment, field.greatest);
  }
  return status;
}

int32_t StopAutoincrementHighWater(FileConnection& connection, int32_t number) {
  return connection.store->RemoveHighWater(number);
}

bool HasAutoincrement(const FileDefinition& definition) {
  for (const auto& entry : definition.indexes) {
    for (const KeySegmentSpec& segment : entry.second.spec.segments) {
      if (segment.data_type == DOVEK_DATA_TYPE_AUTOINCREMENT) return true;
    }
  }
  return false;
}

}  // namespace dovek::engine
