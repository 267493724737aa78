// The Dovek class: the exported limits, the texts of enumeration values and the timestamp
// conversions. Each conversion hands on the engine's result unchanged: the texts are the
// engine's own, neither copied nor checked here.
#include "dovek.h"

// The definitions that export the limits as data; their values are given in the class.
const int32_t Dovek::MAXIMUM_RECORD_LENGTH;
const int32_t Dovek::MAXIMUM_KEY_LENGTH;

const char* Dovek::ACSModeToString(ACSMode acs_mode) { return DovekACSModeToString(acs_mode); }

const char* Dovek::DataTypeToString(DataType data_type) { return DovekDataTypeToString(data_type); }

const char* Dovek::DuplicateModeToString(DuplicateMode duplicate_mode) {
  return DovekDuplicateModeToString(duplicate_mode);
}

const char* Dovek::FileVersionToString(FileVersion file_version) {
  return DovekFileVersionToString(file_version);
}

const char* Dovek::FreeSpaceThresholdToString(FreeSpaceThreshold free_space_threshold) {
  return DovekFreeSpaceThresholdToString(free_space_threshold);
}

const char* Dovek::IndexToString(Index index) { return DovekIndexToString(index); }

const char* Dovek::LockModeToString(LockMode lock_mode) { return DovekLockModeToString(lock_mode); }

const char* Dovek::NullKeyModeToString(NullKeyMode null_key_mode) {
  return DovekNullKeyModeToString(null_key_mode);
}

const char* Dovek::OwnerModeToString(OwnerMode owner_mode) {
  return DovekOwnerModeToString(owner_mode);
}

const char* Dovek::PageLockTypeToString(PageLockType page_lock_type) {
  return DovekPageLockTypeToString(page_lock_type);
}

const char* Dovek::PageSizeToString(PageSize page_size) { return DovekPageSizeToString(page_size); }

const char* Dovek::RecordCompressionModeToString(RecordCompressionMode mode) {
  return DovekRecordCompressionModeToString(mode);
}

const char* Dovek::StatusCodeToString(StatusCode status_code) {
  return DovekStatusCodeToString(status_code);
}

const char* Dovek::SystemDataModeToString(SystemDataMode mode) {
  return DovekSystemDataModeToString(mode);
}

const char* Dovek::VariableLengthRecordsModeToString(VariableLengthRecordsMode mode) {
  return DovekVariableLengthRecordsModeToString(mode);
}

const char* Dovek::VersionTypeToString(VersionType version_type) {
  return DovekVersionTypeToString(version_type);
}

int64_t Dovek::TimestampToUnixEpochMicroseconds(int64_t timestamp) {
  return DovekTimestampToUnixEpochMicroseconds(timestamp);
}

int64_t Dovek::UnixEpochMicrosecondsToTimestamp(int64_t microseconds) {
  return DovekUnixEpochMicrosecondsToTimestamp(microseconds);
}

Dovek& Dovek::operator=(const Dovek& /*other*/) { return *this; }
