/*
 * Helpers for the library tests create a one-index file from a short definition, probe whether a
 * file exists, and pack and unpack 16-byte records. Record16 and KeyOf must agree on the byte
 * order of the key.
 */
#include "engine_files.h"

#include <algorithm>
#include <cstring>

namespace dovek::test {

// The first failing status skips the remaining steps and is returned, so FileCreate is reached
// only with a complete definition.
Dovek::StatusCode CreateFile(DovekClient& client, const std::string& name,
                             const FileDefinition& definition) {
  DovekFileAttributes file_attributes;
  DovekKeySegment key_segment;
  DovekIndexAttributes index_attributes;
  Dovek::StatusCode status = file_attributes.SetFixedRecordLength(definition.record_length);
  if (status == 0) status = file_attributes.SetVariableLengthRecordsMode(definition.variable);
  if (status == 0) {
    status =
        key_segment.SetField(definition.key_offset, definition.key_length, definition.key_type);
  }
  if (status == 0) status = index_attributes.AddKeySegment(&key_segment);
  if (status == 0) status = index_attributes.SetDuplicateMode(definition.duplicates);
  if (status == 0) {
    status = client.FileCreate(&file_attributes, &index_attributes, name.c_str(),
                               Dovek::CREATE_MODE_NO_OVERWRITE, Dovek::LOCATION_MODE_DEFAULT);
  }
  return status;
}

bool Exists(DovekClient& client, const std::string& name) {
  DovekFile file;
  const Dovek::StatusCode status = client.FileOpen(
      &file, name.c_str(), nullptr, Dovek::OPEN_MODE_READ_ONLY, Dovek::LOCATION_MODE_DEFAULT);
  if (status == Dovek::STATUS_CODE_SUCCESS) client.FileClose(&file);
  // Any failure other than FILE_NOT_FOUND, such as a refused open, still counts as existing.
  return status != Dovek::STATUS_CODE_FILE_NOT_FOUND;
}

std::string ReportedDirectory(const TestLocation& location) {
  std::string directory = location.path();
  if (!location.on_server()) return directory;
  const size_t authority = std::string("dovek://").size();
  const size_t at = directory.find('@', authority);
  if (at != std::string::npos) directory.erase(authority, at + 1 - authority);
  return directory;
}

std::string Record16(int32_t key, const std::string& text) {
  std::string record(16, '\0');
  const uint32_t bits = static_cast<uint32_t>(key);
  // Lowest byte first on any machine: key 258 is stored as 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) record[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
  // Longer text is cut to 12 bytes and shorter text leaves zeros behind it, so the length stays
  // 16.
  record.replace(4, std::min<size_t>(text.size(), 12), text.substr(0, 12));
  return record;
}

int32_t KeyOf(const char* bytes) {
  uint32_t bits = 0;
  // The cast to unsigned char keeps a byte such as 0xff from being sign-extended over the higher
  // bits.
  for (int i = 0; i < 4; ++i)
    bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return static_cast<int32_t>(bits);
}

}  // namespace dovek::test
