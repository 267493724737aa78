// The record layout of a collection file. Every record is one document:
//
//   offset  width        field
//   0       4            identifier (the key of the file's only index; 0 on creation, the
//                        engine fills it in)
//   4       4            JSON length, terminating zero byte included
//   8       4            JSON offset, always 20 when written
//   12      4            binary length, as the caller gave it
//   16      4            binary offset, 20 + JSON length when written
//   20      JSON length  the JSON text, byte for byte, with its zero byte
//   ...     binary len.  the binary part, unchanged
//
// All integers are signed 32-bit little-endian, whatever the host's byte order, so that a file
// written on one machine reads the same on another. The first 20 bytes (DocumentHeader) are the
// fixed part of the record; the rest is its variable part. Writers always produce the offsets
// above; readers take them from the stored header and never recompute them.
#ifndef DOVEK_SRC_COLLECTION_DOCUMENT_RECORD_H_
#define DOVEK_SRC_COLLECTION_DOCUMENT_RECORD_H_

#include <cstddef>
#include <cstdint>

class DovekFile;

namespace dovek::collection {

// Size of the fixed part of every record, and the offset of the JSON text.
constexpr int32_t kDocumentHeaderLength = 20;

// Bound on a JSON part that can be read back (zero byte included), the size of every JSON
// buffer, and the largest record DocumentCreate writes in one creation.
constexpr int32_t kMaximumJsonLength = 61440;

// Width of the identifier key of the collection's only index.
constexpr int32_t kIdentifierKeyLength = 4;

struct DocumentHeader {
  int32_t identifier = 0;
  int32_t json_length = 0;
  int32_t json_offset = 0;
  int32_t binary_length = 0;
  int32_t binary_offset = 0;
};

// The header a writer produces for a JSON length (zero byte included) and a binary length.
DocumentHeader MakeDocumentHeader(int32_t identifier, int32_t json_length, int32_t binary_length);

// Writes the 20 bytes of `header` to `out`.
void EncodeDocumentHeader(const DocumentHeader& header, unsigned char* out);

// Reads the 20 bytes at `in`.
DocumentHeader DecodeDocumentHeader(const unsigned char* in);

// The identifier field of an encoded header (the first 4 bytes), widened with its sign.
int64_t DecodeIdentifier(const unsigned char* in);

// The stored identifier field for an identifier: its low 32 bits; the high 32 bits are ignored,
// so 5 and 2^32 + 5 name the same document.
inline int32_t IdentifierField(int64_t identifier) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(identifier)));
}

// The 4-byte lookup key for an identifier, encoded like the identifier field.
void EncodeIdentifierKey(int64_t identifier, unsigned char* out);

// True when a stored JSON length, read as unsigned, is too long to be read back.
inline bool JsonLengthTooLong(int32_t json_length) {
  return static_cast<uint32_t>(json_length) > static_cast<uint32_t>(kMaximumJsonLength);
}

// The JSON text of the record `record` holds (`delivered` bytes of it, as a read of at most
// `room` bytes gave them, the buffer one byte longer), NUL-terminated where the header ends it:
// inside the record when the read delivered it, else read as a chunk of the file's current
// record into `record`. Null when the text cannot be read back, as a query's scan finds it.
const char* RecordJsonText(DovekFile* file, const DocumentHeader& header, char* record,
                           int32_t delivered, size_t room);

}  // namespace dovek::collection

#endif  // DOVEK_SRC_COLLECTION_DOCUMENT_RECORD_H_
