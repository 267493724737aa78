// The record that holds one document in a collection file, as the library lays it out: a
// 20-byte header of five little-endian signed 32-bit integers (identifier, JSON length with the
// terminating zero byte, JSON offset 20, binary length, binary offset 20 + JSON length), then
// the JSON text with its zero byte, then the binary part.
//
// The tool reads headers to learn a document's binary length (which the library does not
// report), and writes whole records itself only to import many documents in one transaction.
#ifndef DOVEK_TOOLS_DOVEK_DOCUMENT_RECORD_H_
#define DOVEK_TOOLS_DOVEK_DOCUMENT_RECORD_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dovek::tool {

constexpr int32_t kDocumentHeaderLength = 20;
constexpr int32_t kMaximumDocumentRecordLength = 61440;  // one RecordCreate holds at most this

struct DocumentHeader {
  int32_t identifier = 0;
  int32_t json_length = 0;
  int32_t json_offset = kDocumentHeaderLength;
  int32_t binary_length = 0;
  int32_t binary_offset = kDocumentHeaderLength;
};

DocumentHeader DecodeDocumentHeader(const unsigned char* bytes);

// Header and JSON text (with its zero byte) of a document without a binary part, identifier 0
// so that the engine assigns one. The caller checks that it fits one record.
std::string EncodeDocumentRecord(std::string_view json);
// The same, written into `record` (whose earlier content is replaced), so that a caller that
// writes many records can reuse one buffer.
void EncodeDocumentRecord(std::string_view json, std::string* record);

// The identifier field of a record, as the engine wrote it back after creating the record.
int32_t RecordIdentifier(const unsigned char* bytes);

// The 4-byte key under which the collection's index finds a document.
void EncodeIdentifierKey(int32_t identifier, unsigned char key[4]);

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_DOCUMENT_RECORD_H_
