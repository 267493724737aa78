// DovekCollection::Query: one pass over the collection file in the order of its only index,
// evaluating the parsed query against each document's JSON text and collecting the identifiers
// of the matches.
//
// Per record the scan makes one 20-byte header read and one chunk read of the JSON part into a
// buffer of the call; binary parts are never read. The query text is parsed once and released
// on every path, also when filling the set runs out of memory.
#include <cjson/cJSON.h>

#include <memory>

#include "document_record.h"
#include "dovek.h"
#include "query_language.h"
#include "query_vocabulary.h"

namespace {

using dovek::collection::DocumentHeader;
using dovek::collection::kDocumentHeaderLength;
using dovek::collection::kMaximumJsonLength;

struct TreeDeleter {
  void operator()(cJSON* tree) const { cJSON_Delete(tree); }
};
using QueryTree = std::unique_ptr<cJSON, TreeDeleter>;

}  // namespace

Dovek::StatusCode DovekCollection::Query(DovekDocumentSet* document_set, const char* query) {
  if (document_set == nullptr || file_ == nullptr) return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  const QueryTree tree(query == nullptr ? nullptr : cJSON_Parse(query));
  if (tree == nullptr) {
    // The set keeps what it held: only a query that parses replaces it.
    dovek::query::ReportQueryError("Error: Unable to parse query '%s'.\n", query);
    return Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR;
  }
  std::set<int64_t>* identifiers = document_set->GetStdSet();
  identifiers->clear();

  // Zeroed, so that an engine that reports 20 bytes without delivering them yields an empty
  // header (a JSON part of length 0) rather than whatever the stack held.
  unsigned char raw_header[kDocumentHeaderLength] = {};
  // One byte beyond what the engine may fill stays zero, so the evaluator always gets a
  // terminated text, even from a damaged record.
  char json[kMaximumJsonLength + 1];
  Dovek::StatusCode status = Dovek::STATUS_CODE_SUCCESS;
  int32_t delivered = file_->RecordRetrieveFirst(Dovek::INDEX_0, raw_header, kDocumentHeaderLength,
                                                 Dovek::LOCK_MODE_NONE);
  while (true) {
    if (delivered != kDocumentHeaderLength) {
      status = file_->GetLastStatusCode();
      break;
    }
    const DocumentHeader header = dovek::collection::DecodeDocumentHeader(raw_header);
    if (dovek::collection::JsonLengthTooLong(header.json_length)) {
      status = Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR;
      break;
    }
    const int32_t json_delivered = file_->RecordRetrieveChunk(
        header.json_offset, header.json_length, json, kMaximumJsonLength, Dovek::LOCK_MODE_NONE);
    if (json_delivered != header.json_length) {
      status = file_->GetLastStatusCode();
      break;
    }
    json[header.json_length] = '\0';
    const int result = dovek::query::EvaluateDocument(tree.get(), json);
    if (result == dovek::query::kError) {
      status = Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR;
      break;
    }
    if (result == dovek::query::kMatch) identifiers->insert(header.identifier);
    delivered = file_->RecordRetrieveNext(raw_header, kDocumentHeaderLength, Dovek::LOCK_MODE_NONE);
  }
  // Every complete scan ends with the end-of-file status.
  if (status == Dovek::STATUS_CODE_END_OF_FILE) return Dovek::STATUS_CODE_SUCCESS;
  return status;
}
