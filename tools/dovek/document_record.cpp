/*
 * Converts between the bytes of a document record and its header fields, moving integers one byte
 * at a time so that neither the host's byte order nor the buffer's alignment matters; decoded
 * fields are handed on unchecked, so a caller has to test lengths and offsets before using them.
 */
#include "document_record.h"

namespace dovek::tool {
namespace {

int32_t ReadInt32(const unsigned char* bytes) {
  uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                   static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return static_cast<int32_t>(value);
}

void AppendInt32(std::string* out, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>(bits >> shift));
}

}  // namespace

DocumentHeader DecodeDocumentHeader(const unsigned char* bytes) {
  DocumentHeader header;
  header.identifier = ReadInt32(bytes);
  header.json_length = ReadInt32(bytes + 4);
  header.json_offset = ReadInt32(bytes + 8);
  header.binary_length = ReadInt32(bytes + 12);
  header.binary_offset = ReadInt32(bytes + 16);
  return header;
}

void EncodeDocumentRecord(std::string_view json, std::string* record) {
  // The length counts the zero byte: for the text {} it is 3, the binary offset becomes 23, and
  // the finished record is 23 bytes long.
  int32_t json_length = static_cast<int32_t>(json.size() + 1);
  // Clearing comes before the copy, so `json` must not be a view into `record`.
  record->clear();
  AppendInt32(record, 0);
  AppendInt32(record, json_length);
  AppendInt32(record, kDocumentHeaderLength);
  AppendInt32(record, 0);
  AppendInt32(record, kDocumentHeaderLength + json_length);
  record->append(json);
  record->push_back('\0');
}

std::string EncodeDocumentRecord(std::string_view json) {
  std::string record;
  EncodeDocumentRecord(json, &record);
  return record;
}

int32_t RecordIdentifier(const unsigned char* bytes) { return ReadInt32(bytes); }

void EncodeIdentifierKey(int32_t identifier, unsigned char key[4]) {
  uint32_t bits = static_cast<uint32_t>(identifier);
  for (int i = 0; i < 4; ++i) key[i] = static_cast<unsigned char>(bits >> (8 * i));
}

}  // namespace dovek::tool
