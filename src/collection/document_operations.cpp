// The document operations of DovekCollection: create, retrieve (two forms), update and delete,
// over the record layout of document_record.h.
//
// Status rules: DocumentCreate records its status in the collection's last status code on every
// path; the DocumentRetrieve forms record it on failure only; DocumentUpdate and DocumentDelete
// return it and leave the last status code alone.
//
// Writes run inside a transaction of the bound client, so that an abort removes every partial
// state of the record (header only, header and JSON text) and a failed write leaves nothing.
//
// Every stored document can be read back: create and update refuse, with 1015 and before any
// write, a JSON part (the text and its zero byte) longer than the 61440 bytes that a retrieve
// and a query read.
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "document_record.h"
#include "dovek.h"
#include "walk_snapshot.h"

namespace {

using dovek::collection::DecodeDocumentHeader;
using dovek::collection::DocumentHeader;
using dovek::collection::kDocumentHeaderLength;
using dovek::collection::kIdentifierKeyLength;
using dovek::collection::kMaximumJsonLength;

constexpr Dovek::StatusCode kSuccess = Dovek::STATUS_CODE_SUCCESS;

struct TreeDeleter {
  void operator()(cJSON* tree) const { cJSON_Delete(tree); }
};
using ParsedText = std::unique_ptr<cJSON, TreeDeleter>;

// One result buffer per DocumentRetrieve form, shared by every collection. The byte after what
// the engine may fill is always zero, so that a returned text is terminated even when a damaged
// record's JSON part lacks its own zero byte. The first form reads the whole record (header and
// JSON part) into its buffer and returns the text where it lies there.
constexpr int32_t kRecordRoom = kDocumentHeaderLength + kMaximumJsonLength;
char g_retrieve_record[kRecordRoom + 1];
char g_retrieve_with_binary_buffer[kMaximumJsonLength + 1];

// A JSON text is accepted when its JSON part (the text and its zero byte) fits the bound that
// readers can read back, and cJSON parses it (any value; text after the first value is kept and
// stored with it). Writes `*json_length` (zero byte included), and with `parsed` hands over
// the parse, which the field indexes take their entries from.
bool AcceptJsonText(const char* json, int32_t* json_length, ParsedText* parsed = nullptr) {
  if (json == nullptr) return false;
  // Counted only up to the bound, so that a refused text costs no more than an accepted one.
  const size_t text_length = strnlen(json, static_cast<size_t>(kMaximumJsonLength));
  const auto length = static_cast<int32_t>(text_length + 1);
  if (dovek::collection::JsonLengthTooLong(length)) return false;
  ParsedText tree(cJSON_Parse(json));
  if (tree == nullptr) return false;
  if (parsed != nullptr) *parsed = std::move(tree);
  *json_length = length;
  return true;
}

// The mode of a document write's transaction. A write that reads before it writes (an update or
// delete looks the document up; with field indexes every write reads the collection's change
// counter and the indexes' catalog) would be refused (FILE_LOCKED) on a snapshot that another
// client's commit has made stale, where a first write waits for that client: so that writers of
// one collection, in one process or several, wait for each other, such a write takes each
// file's write lock at its first read. A create without indexes writes first, and waits there.
Dovek::TransactionMode WriteTransactionMode(bool reads_first) {
  return reads_first ? Dovek::TRANSACTION_MODE_EXCLUSIVE : Dovek::TRANSACTION_MODE_CONCURRENT;
}

// Looks the document up by the low 32 bits of its identifier and reads its header; the record
// becomes current. False when the engine does not deliver exactly the 20-byte header.
bool LookUpDocument(DovekFile* file, int64_t identifier, DocumentHeader* header) {
  unsigned char key[kIdentifierKeyLength];
  dovek::collection::EncodeIdentifierKey(identifier, key);
  unsigned char raw[kDocumentHeaderLength] = {};
  const int32_t delivered =
      file->RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, key, kIdentifierKeyLength, raw,
                           kDocumentHeaderLength, Dovek::LOCK_MODE_NONE);
  if (delivered != kDocumentHeaderLength) return false;
  *header = DecodeDocumentHeader(raw);
  return true;
}

// Reads the current record's JSON part into `buffer` (kMaximumJsonLength + 1 bytes) at the
// stored offset; the caller has checked the stored length against the limit.
bool ReadJsonPart(DovekFile* file, const DocumentHeader& header, char* buffer) {
  const int32_t delivered = file->RecordRetrieveChunk(
      header.json_offset, header.json_length, buffer, kMaximumJsonLength, Dovek::LOCK_MODE_NONE);
  if (delivered != header.json_length) return false;
  buffer[header.json_length] = '\0';
  return true;
}

// The current document's text before a write changes it, for the field indexes; null when it
// cannot be read back (the indexes then count it as unreadable).
const char* ReadBeforeText(DovekFile* file, const DocumentHeader& header,
                           std::vector<char>* buffer) {
  if (dovek::collection::JsonLengthTooLong(header.json_length)) return nullptr;
  buffer->resize(kMaximumJsonLength + 1);
  if (!ReadJsonPart(file, header, buffer->data())) return nullptr;
  return buffer->data();
}

}  // namespace

int64_t DovekCollection::DocumentCreate(const char* json, const void* binary,
                                        int32_t binary_length) {
  int32_t json_length = 0;
  ParsedText parsed;
  if (client_ == nullptr || file_ == nullptr || !AcceptJsonText(json, &json_length, &parsed)) {
    last_status_code_ = Dovek::STATUS_CODE_INVALID_ARGUMENT;
    return -1;
  }
  const DocumentHeader header =
      dovek::collection::MakeDocumentHeader(0, json_length, binary_length);
  const bool has_indexes = OpenIndexFile();
  last_status_code_ =
      client_->TransactionBegin(WriteTransactionMode(has_indexes), Dovek::LOCK_MODE_NONE);
  if (last_status_code_ != kSuccess) return -1;
  int64_t counter_before = 0;
  const bool indexed = has_indexes && StartIndexedWrite(&counter_before);

  // The engine writes the identifier it assigns into the first 4 bytes of this buffer.
  unsigned char record[kMaximumJsonLength];
  dovek::collection::EncodeDocumentHeader(header, record);
  if (json_length <= kMaximumJsonLength - kDocumentHeaderLength) {
    std::memcpy(record + kDocumentHeaderLength, json, static_cast<size_t>(json_length));
    last_status_code_ = file_->RecordCreate(record, kDocumentHeaderLength + json_length);
  } else {
    last_status_code_ = file_->RecordCreate(record, kDocumentHeaderLength);
    if (last_status_code_ == kSuccess) {
      last_status_code_ = file_->RecordAppendChunk(json, json_length);
    }
  }
  if (last_status_code_ == kSuccess) {
    // Appended even when empty, so that every record is written the same way.
    last_status_code_ = file_->RecordAppendChunk(binary, binary_length);
  }
  if (last_status_code_ == kSuccess && indexed) {
    const int32_t identifier_field =
        dovek::collection::IdentifierField(dovek::collection::DecodeIdentifier(record));
    last_status_code_ =
        KeepIndexes(counter_before, identifier_field, false, nullptr, true, json, parsed.get());
  }
  // A commit that fails is not reported as success: what the engine left of the transaction
  // is rolled back and the commit's status recorded.
  if (last_status_code_ == kSuccess) last_status_code_ = client_->TransactionEnd();
  if (last_status_code_ != kSuccess) {
    client_->TransactionAbort();
    return -1;
  }
  return dovek::collection::DecodeIdentifier(record);
}

const char* DovekCollection::DocumentRetrieve(int64_t identifier) {
  if (file_ == nullptr) {
    last_status_code_ = Dovek::STATUS_CODE_INVALID_ARGUMENT;
    return nullptr;
  }
  // One read of the record delivers the header and the JSON part behind it; a record longer
  // than the buffer (a large binary part) reports a short buffer and still delivers both.
  // DocumentCreate gives a document the cursor position equal to its identifier while nothing
  // has set the two apart, and a read by cursor position needs no seek along the identifier's
  // index: the record there is the document when its header names the identifier (the index
  // holds each identifier once). Otherwise the index finds it, and a document found elsewhere
  // ends the first read for this collection.
  const int32_t field = dovek::collection::IdentifierField(identifier);
  int32_t delivered = 0;
  if (positions_follow_identifiers_ && field > 0) {
    delivered = file_->RecordRetrieveByCursorPosition(Dovek::INDEX_0, field, g_retrieve_record,
                                                      kRecordRoom, Dovek::LOCK_MODE_NONE);
    if (delivered < kDocumentHeaderLength ||
        dovek::collection::DecodeIdentifier(
            reinterpret_cast<const unsigned char*>(g_retrieve_record)) != field) {
      delivered = 0;
    }
  }
  if (delivered == 0) {
    unsigned char key[kIdentifierKeyLength];
    dovek::collection::EncodeIdentifierKey(identifier, key);
    delivered =
        file_->RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, key, kIdentifierKeyLength,
                              g_retrieve_record, kRecordRoom, Dovek::LOCK_MODE_NONE);
    if (delivered >= kDocumentHeaderLength && file_->GetCursorPosition() != field) {
      positions_follow_identifiers_ = false;
    }
  }
  // A failed read delivers nothing; one that delivers a header delivered the record's start.
  if (delivered < kDocumentHeaderLength) {
    last_status_code_ = file_->GetLastStatusCode();
    return nullptr;
  }
  const DocumentHeader header =
      DecodeDocumentHeader(reinterpret_cast<const unsigned char*>(g_retrieve_record));
  if (dovek::collection::JsonLengthTooLong(header.json_length)) {
    last_status_code_ = Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR;
    return nullptr;
  }
  const char* text = dovek::collection::RecordJsonText(file_.get(), header, g_retrieve_record,
                                                       delivered, kMaximumJsonLength);
  if (text == nullptr) last_status_code_ = file_->GetLastStatusCode();
  return text;
}

const char* DovekCollection::DocumentRetrieve(int64_t identifier, void* buffer, int32_t size) {
  if (buffer == nullptr || file_ == nullptr) {
    last_status_code_ = Dovek::STATUS_CODE_INVALID_ARGUMENT;
    return nullptr;
  }
  DocumentHeader header;
  if (!LookUpDocument(file_.get(), identifier, &header)) {
    last_status_code_ = file_->GetLastStatusCode();
    return nullptr;
  }
  if (dovek::collection::JsonLengthTooLong(header.json_length)) {
    last_status_code_ = Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR;
    return nullptr;
  }
  if (size < header.binary_length) {
    last_status_code_ = Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT;
    return nullptr;
  }
  if (!ReadJsonPart(file_.get(), header, g_retrieve_with_binary_buffer)) {
    last_status_code_ = file_->GetLastStatusCode();
    return nullptr;
  }
  const int32_t delivered = file_->RecordRetrieveChunk(header.binary_offset, header.binary_length,
                                                       buffer, size, Dovek::LOCK_MODE_NONE);
  if (delivered != header.binary_length) {
    last_status_code_ = file_->GetLastStatusCode();
    return nullptr;
  }
  return g_retrieve_with_binary_buffer;
}

Dovek::StatusCode DovekCollection::DocumentUpdate(int64_t identifier, const char* json,
                                                  const void* binary, int32_t binary_length) {
  int32_t json_length = 0;
  if (client_ == nullptr || file_ == nullptr || !AcceptJsonText(json, &json_length)) {
    return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  }
  const bool has_indexes = OpenIndexFile();
  Dovek::StatusCode status =
      client_->TransactionBegin(WriteTransactionMode(/*reads_first=*/true), Dovek::LOCK_MODE_NONE);
  if (status != kSuccess) return status;
  DocumentHeader found;
  if (!LookUpDocument(file_.get(), identifier, &found)) {
    client_->TransactionAbort();
    return file_->GetLastStatusCode();
  }
  int64_t counter_before = 0;
  const bool indexed = has_indexes && StartIndexedWrite(&counter_before);
  std::vector<char> before;
  const char* before_text = indexed ? ReadBeforeText(file_.get(), found, &before) : nullptr;
  // The identifier written back is the one looked up, so the document keeps its name.
  const DocumentHeader header = dovek::collection::MakeDocumentHeader(
      dovek::collection::IdentifierField(identifier), json_length, binary_length);
  unsigned char raw[kDocumentHeaderLength];
  dovek::collection::EncodeDocumentHeader(header, raw);

  // Header alone first, which empties the variable part; then the two parts behind it.
  status = file_->RecordUpdate(raw, kDocumentHeaderLength);
  if (status == kSuccess) status = file_->RecordAppendChunk(json, json_length);
  if (status == kSuccess) status = file_->RecordAppendChunk(binary, binary_length);
  if (status == kSuccess && indexed) {
    status = KeepIndexes(counter_before, header.identifier, true, before_text, true, json);
  }
  if (status == kSuccess) status = client_->TransactionEnd();  // a failed commit is no success
  if (status != kSuccess) client_->TransactionAbort();
  return status;
}

Dovek::StatusCode DovekCollection::DocumentDelete(int64_t identifier) {
  if (file_ == nullptr) return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  DocumentHeader header;
  if (client_ == nullptr || !OpenIndexFile()) {
    // Outside every transaction, so a walk's read transaction on the client goes first: the
    // delete commits at once, as it would without the walk (walk_snapshot.h).
    if (client_ != nullptr) dovek::collection::GiveUpWalkSnapshot(client_->client_);
    if (!LookUpDocument(file_.get(), identifier, &header)) return file_->GetLastStatusCode();
    return file_->RecordDelete();
  }
  // With field indexes the entries go in the transaction that deletes the document.
  Dovek::StatusCode status =
      client_->TransactionBegin(WriteTransactionMode(true), Dovek::LOCK_MODE_NONE);
  if (status != kSuccess) return status;
  int64_t counter_before = 0;
  StartIndexedWrite(&counter_before);
  if (!LookUpDocument(file_.get(), identifier, &header)) {
    client_->TransactionAbort();
    return file_->GetLastStatusCode();
  }
  std::vector<char> before;
  const char* before_text = ReadBeforeText(file_.get(), header, &before);
  status = file_->RecordDelete();
  if (status == kSuccess) {
    status = KeepIndexes(counter_before, dovek::collection::IdentifierField(identifier), true,
                         before_text, false, nullptr);
  }
  if (status == kSuccess) status = client_->TransactionEnd();
  if (status != kSuccess) client_->TransactionAbort();
  return status;
}
