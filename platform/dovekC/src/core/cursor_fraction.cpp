// cursor_fraction.cpp: the place of a record as a fraction of the file, both ways.
//
// With n records along an index (records with a null key are not along it) the record of rank r
// (0 for the first) lies at r/n. ByFraction(p, q) reads the record of rank floor(p * n / q),
// the last one for p = q; GetNumerator answers ceil(r * q / n), the smallest numerator that
// leads back to rank r whenever q >= n. Percentages are fractions of 10000.
#include "record_store.h"

namespace dovek::engine {
namespace {

constexpr int32_t kPercentageDenominator = 10000;

// The number of records along `index` before the place (key column `before_key` along an index,
// cursor position `before_position` along -1), or all of them when `everything`.
int32_t CountRecords(FileConnection& connection, int32_t index, bool everything,
                     const std::string& before_key, int64_t before_position, int64_t* count) {
  const IndexDefinition* definition = index >= 0 ? FindIndex(connection, index) : nullptr;
  return connection.store->CountRows(definition, everything, before_key, before_position, count);
}

// The row of rank `rank` along `index`.
int32_t RowOfRank(FileConnection& connection, int32_t index, int64_t rank, RecordRow* row) {
  const IndexDefinition* definition = index >= 0 ? FindIndex(connection, index) : nullptr;
  return connection.store->RowOfRank(definition, rank, row);
}

int32_t RetrieveByFraction(dovek_file handle, int32_t index, int32_t numerator, int32_t denominator,
                           void* buffer, int32_t size, int32_t lock_mode) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = LookupFile(handle, &status);
  if (file == nullptr) return 0;
  status = CheckRead(*file, index, true, buffer, size, lock_mode);
  if (status == DOVEK_STATUS_CODE_SUCCESS &&
      (denominator <= 0 || numerator < 0 || numerator > denominator)) {
    status = DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  int64_t count = 0;
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = CountRecords(*file->connection, index, true, std::string(), 0, &count);
  }
  if (status == DOVEK_STATUS_CODE_SUCCESS && count == 0) status = DOVEK_STATUS_CODE_END_OF_FILE;
  RecordRow row;
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    int64_t rank = static_cast<int64_t>(numerator) * count / denominator;
    if (rank >= count) rank = count - 1;
    status = RowOfRank(*file->connection, index, rank, &row);
  }
  if (status == DOVEK_STATUS_CODE_SUCCESS) status = PositionOn(*file, index, &row, true, lock_mode);
  if (status != DOVEK_STATUS_CODE_SUCCESS) {
    Finish(file, status);
    return 0;
  }
  int32_t delivered = 0;
  Finish(file, Deliver(file->current_record, buffer, size, &delivered));
  return delivered;
}

// The rank of the place GetNumerator names, and the number of records along its index.
int32_t RankOf(FileObject& file, int32_t index, const void* key, int32_t key_length,
               int64_t cursor_position, int64_t* rank, int64_t* count) {
  FileConnection& connection = *file.connection;
  if (index == DOVEK_INDEX_NONE) {
    if (key != nullptr || key_length != 0) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
    RecordRow row;
    const int32_t status = ReadRowAt(connection, DOVEK_INDEX_NONE, cursor_position, &row);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  } else if (key_length < 0 || (key == nullptr && key_length > 0)) {
    return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  std::string encoded;
  if (index != DOVEK_INDEX_NONE) {
    const int32_t status =
        EncodeKey(FindIndex(connection, index)->spec, static_cast<const uint8_t*>(key),
                  static_cast<size_t>(key_length), &encoded);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  }
  int32_t status = CountRecords(connection, index, true, std::string(), 0, count);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  if (*count == 0) return DOVEK_STATUS_CODE_END_OF_FILE;
  return CountRecords(connection, index, false, encoded, cursor_position, rank);
}

int32_t Numerator(dovek_file handle, int32_t index, const void* key, int32_t key_length,
                  int64_t cursor_position, int32_t denominator) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = LookupFile(handle, &status);
  if (file == nullptr) return 0;
  status = CheckRead(*file, index, true, nullptr, 0, DOVEK_LOCK_MODE_NONE);
  if (status == DOVEK_STATUS_CODE_SUCCESS && denominator <= 0) {
    status = DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  int64_t rank = 0;
  int64_t count = 0;
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = RankOf(*file, index, key, key_length, cursor_position, &rank, &count);
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) {
    Finish(file, status);
    return 0;
  }
  Finish(file, DOVEK_STATUS_CODE_SUCCESS);
  if (rank >= count) return denominator;  // a key after every record
  return static_cast<int32_t>((rank * denominator + count - 1) / count);
}

}  // namespace
}  // namespace dovek::engine

extern "C" {

DOVEKC_API int32_t DovekFileRecordRetrieveByFraction(dovek_file file, int32_t index,
                                                     int32_t numerator, int32_t denominator,
                                                     void* buffer, int32_t size,
                                                     int32_t lock_mode) {
  return dovek::engine::RetrieveByFraction(file, index, numerator, denominator, buffer, size,
                                           lock_mode);
}

DOVEKC_API int32_t DovekFileRecordRetrieveByPercentage(dovek_file file, int32_t index,
                                                       int32_t percentage, void* buffer,
                                                       int32_t size, int32_t lock_mode) {
  return dovek::engine::RetrieveByFraction(
      file, index, percentage, dovek::engine::kPercentageDenominator, buffer, size, lock_mode);
}

DOVEKC_API int32_t DovekFileGetNumerator(dovek_file file, int32_t index, const void* key,
                                         int32_t key_length, int64_t cursor_position,
                                         int32_t denominator) {
  return dovek::engine::Numerator(file, index, key, key_length, cursor_position, denominator);
}

DOVEKC_API int32_t DovekFileGetPercentage(dovek_file file, int32_t index, const void* key,
                                          int32_t key_length, int64_t cursor_position) {
  return dovek::engine::Numerator(file, index, key, key_length, cursor_position,
                                  dovek::engine::kPercentageDenominator);
}

}  // extern "C"
