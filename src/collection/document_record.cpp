// Encoding and decoding of the document header; see document_record.h for the layout.
#include "document_record.h"

#include "dovek.h"

namespace dovek::collection {
namespace {

// Shifts work on the unsigned copy, so the lowest byte lands first on any host and negative values
// are well defined: 300 (0x12C) is written as 2C 01 00 00.
void PutInt32(int32_t value, unsigned char* out) {
  const uint32_t bits = static_cast<uint32_t>(value);
  out[0] = static_cast<unsigned char>(bits);
  out[1] = static_cast<unsigned char>(bits >> 8);
  out[2] = static_cast<unsigned char>(bits >> 16);
  out[3] = static_cast<unsigned char>(bits >> 24);
}

// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit. FF FF FF FF reads back as -1.
int32_t GetInt32(const unsigned char* in) {
  const uint32_t bits = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                        (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
  return static_cast<int32_t>(bits);
}

}  // namespace

DocumentHeader MakeDocumentHeader(int32_t identifier, int32_t json_length, int32_t binary_length) {
  DocumentHeader header;
  header.identifier = identifier;
  header.json_length = json_length;
  header.json_offset = kDocumentHeaderLength;
  header.binary_length = binary_length;
  // The text {} has JSON length 3 with its zero byte, so its binary part starts at 23.
  header.binary_offset = kDocumentHeaderLength + json_length;
  return header;
}

void EncodeDocumentHeader(const DocumentHeader& header, unsigned char* out) {
  PutInt32(header.identifier, out);
  PutInt32(header.json_length, out + 4);
  PutInt32(header.json_offset, out + 8);
  PutInt32(header.binary_length, out + 12);
  PutInt32(header.binary_offset, out + 16);
}

DocumentHeader DecodeDocumentHeader(const unsigned char* in) {
  DocumentHeader header;
  header.identifier = GetInt32(in);
  header.json_length = GetInt32(in + 4);
  header.json_offset = GetInt32(in + 8);
  header.binary_length = GetInt32(in + 12);
  header.binary_offset = GetInt32(in + 16);
  return header;
}

int64_t DecodeIdentifier(const unsigned char* in) { return GetInt32(in); }

void EncodeIdentifierKey(int64_t identifier, unsigned char* out) {
  PutInt32(IdentifierField(identifier), out);
}

const char* RecordJsonText(DovekFile* file, const DocumentHeader& header, char* record,
                           int32_t delivered, size_t room) {
  // The unsigned comparison refuses negative lengths too, so from here on the length lies between
  // 0 and 61440.
  if (JsonLengthTooLong(header.json_length)) return nullptr;
  // Summed in 64 bits, because a stored offset near the 32-bit maximum would overflow and could
  // pass the test.
  if (header.json_offset >= 0 && int64_t{header.json_offset} + header.json_length <= delivered) {
    char* text = record + header.json_offset;
    // This may overwrite the first byte of the binary part in the buffer, or the spare byte behind
    // the delivered ones.
    text[header.json_length] = '\0';
    return text;
  }
  if (static_cast<size_t>(header.json_length) > room) return nullptr;
  // The chunk lands at the start of the buffer, over the encoded header, so the caller must pass a
  // decoded copy, and the file's current record must still be this document.
  const int32_t read = file->RecordRetrieveChunk(header.json_offset, header.json_length, record,
                                                 static_cast<int32_t>(room), Dovek::LOCK_MODE_NONE);
  if (read != header.json_length) return nullptr;
  record[header.json_length] = '\0';
  return record;
}

}  // namespace dovek::collection
