// DovekDocumentCursor and DovekCollection::OpenCursor: the scan of a collection file in the
// order of its only index, evaluating the parsed query against each document's JSON text and
// stopping at each match. DovekCollection::Query is a walk of this cursor to its end.
//
// Invariants:
// 1. The query text is parsed once, at OpenCursor; the tree lives as long as the walk.
// 2. Per record the scan makes one read of the record, into the walk's buffer, and the JSON part
//    is evaluated where it lies there. Only a header whose JSON part lies outside what that read
//    delivered (a damaged record) costs a chunk read as well. The query is compiled once into a
//    plan that reads each text in one pass (query_plan.h).
// 3. Identifiers come out strictly ascending. After a match the walk remembers the file's
//    cursor position; when the next Next finds the file positioned elsewhere (another member
//    of the collection read or wrote meanwhile), it resumes with the first record whose
//    identifier is greater than the last one handed out, so nothing is skipped or repeated.
// 4. The first status other than success ends the walk and is kept: later Next calls return it
//    without touching the file.
// 5. Where a field index serves the query (index_plan.h), the walk reads only the candidates,
//    by identifier, ascending, and evaluates each as the scan would. Should the collection's
//    records change during the walk, it goes on as the scan from the last identifier handed
//    out, so it finds what the scan would from there.
#include <cjson/cJSON.h>

#include <cstring>
#include <memory>

#include "document_record.h"
#include "dovek.h"
#include "index_plan.h"
#include "query_plan.h"
#include "query_vocabulary.h"

namespace {

using dovek::collection::DocumentHeader;
using dovek::collection::kDocumentHeaderLength;
using dovek::collection::kIdentifierKeyLength;
using dovek::collection::kMaximumJsonLength;

struct TreeDeleter {
  void operator()(cJSON* tree) const { cJSON_Delete(tree); }
};
using QueryTree = std::unique_ptr<cJSON, TreeDeleter>;

}  // namespace

struct DovekDocumentCursor::Walk {
  std::shared_ptr<DovekFile> file;
  QueryTree query;
  std::unique_ptr<dovek::query::QueryPlan> plan;  // reads `query`, so is released before it
  bool started = false;
  // The index's candidates and the change counter they stand for, while the walk uses them.
  bool use_index = false;
  std::vector<int32_t> candidates;
  size_t next_candidate = 0;
  int64_t counter = 0;
  Dovek::StatusCode end_status = Dovek::STATUS_CODE_SUCCESS;
  int64_t identifier = 0;
  int64_t cursor_position = 0;  // the file's position right after the last match
  int32_t text_length = 0;
  // The JSON text of the current record: inside `record`, or the empty text.
  const char* json = "";
  // The record as the engine delivered it, header first. Zeroed, so that an engine that reports
  // 20 bytes without delivering them yields an empty header (a JSON part of length 0) rather
  // than stale bytes. One byte beyond what the engine may fill ends the JSON text wherever the
  // header puts it.
  static constexpr int32_t kRecordRoom = kDocumentHeaderLength + kMaximumJsonLength;
  char record[kRecordRoom + 1] = {};
  unsigned char* header = reinterpret_cast<unsigned char*>(record);

  // A record read delivers at most kRecordRoom bytes; a longer record (one with a large binary
  // part) reports a short buffer, which still delivers its JSON part.
  static bool RecordRead(Dovek::StatusCode status) {
    return status == Dovek::STATUS_CODE_SUCCESS ||
           status == Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT;
  }

  // Positions the file on the first record the walk has not looked at and reads its header;
  // returns the number of header bytes delivered.
  int32_t Resume() {
    if (!started) {
      started = true;
      return file->RecordRetrieveFirst(Dovek::INDEX_0, record, kRecordRoom, Dovek::LOCK_MODE_NONE);
    }
    if (file->GetCursorPosition() == cursor_position && RecordRead(file->GetLastStatusCode())) {
      return file->RecordRetrieveNext(record, kRecordRoom, Dovek::LOCK_MODE_NONE);
    }
    unsigned char key[kIdentifierKeyLength];
    dovek::collection::EncodeIdentifierKey(identifier, key);
    return file->RecordRetrieve(Dovek::COMPARISON_GREATER, Dovek::INDEX_0, key,
                                kIdentifierKeyLength, record, kRecordRoom, Dovek::LOCK_MODE_NONE);
  }

  // The file's status once no header came: a resume after the last record finds no greater
  // key, which ends the walk as the end of the file does.
  Dovek::StatusCode EndStatus() {
    const Dovek::StatusCode status = file->GetLastStatusCode();
    return status == Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND ? Dovek::STATUS_CODE_END_OF_FILE
                                                            : status;
  }

  // Walks on to the next match; returns 0 or the status that ends the walk.
  Dovek::StatusCode Advance() {
    if (use_index) {
      int64_t now = 0;
      if (file->GetChangeCounter(&now) == Dovek::STATUS_CODE_SUCCESS && now == counter) {
        return AdvanceThroughCandidates();
      }
      // Records changed: the scan from here on; it seeks past the last identifier handed out.
      use_index = false;
      cursor_position = -1;
    }
    int32_t delivered_record = Resume();
    for (;;
         delivered_record = file->RecordRetrieveNext(record, kRecordRoom, Dovek::LOCK_MODE_NONE)) {
      if (delivered_record < kDocumentHeaderLength) return EndStatus();
      const Dovek::StatusCode decided = EvaluateRecord(delivered_record);
      if (decided != kUndecided) return decided;
    }
  }

  Dovek::StatusCode AdvanceThroughCandidates() {
    while (next_candidate < candidates.size()) {
      unsigned char key[kIdentifierKeyLength];
      dovek::collection::EncodeIdentifierKey(candidates[next_candidate++], key);
      const int32_t delivered_record =
          file->RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, key, kIdentifierKeyLength,
                               record, kRecordRoom, Dovek::LOCK_MODE_NONE);
      if (!RecordRead(file->GetLastStatusCode())) return EndStatus();
      if (delivered_record < kDocumentHeaderLength) return EndStatus();
      started = true;
      const Dovek::StatusCode decided = EvaluateRecord(delivered_record);
      if (decided != kUndecided) return decided;
    }
    return Dovek::STATUS_CODE_END_OF_FILE;
  }

  // A record that is no match gives this: the walk goes on.
  static constexpr Dovek::StatusCode kUndecided = static_cast<Dovek::StatusCode>(-1);

  // Evaluates the record just read: 0 for a match, the status that ends the walk, or
  // kUndecided.
  Dovek::StatusCode EvaluateRecord(int32_t delivered_record) {
    {
      const DocumentHeader decoded = dovek::collection::DecodeDocumentHeader(header);
      identifier = decoded.identifier;
      if (dovek::collection::JsonLengthTooLong(decoded.json_length)) {
        return Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR;
      }
      char* text = nullptr;
      if (decoded.json_offset >= 0 &&
          int64_t{decoded.json_offset} + decoded.json_length <= delivered_record) {
        text = record + decoded.json_offset;  // the bytes a chunk read would deliver
      } else {
        const int32_t delivered =
            file->RecordRetrieveChunk(decoded.json_offset, decoded.json_length, record,
                                      kMaximumJsonLength, Dovek::LOCK_MODE_NONE);
        if (delivered != decoded.json_length) {
          return EndStatus();
        }
        text = record;
      }
      text[decoded.json_length] = '\0';
      json = text;
      const int result = plan->Evaluate(json);
      if (result == dovek::query::kError) {
        return Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR;
      }
      if (result == dovek::query::kMatch) {
        cursor_position = file->GetCursorPosition();
        text_length = static_cast<int32_t>(strnlen(json, static_cast<size_t>(decoded.json_length)));
        return Dovek::STATUS_CODE_SUCCESS;
      }
      return kUndecided;
    }
  }
};

DovekDocumentCursor::DovekDocumentCursor() = default;

DovekDocumentCursor::~DovekDocumentCursor() = default;

Dovek::StatusCode DovekDocumentCursor::Next() {
  if (walk_ == nullptr) return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  if (walk_->end_status != Dovek::STATUS_CODE_SUCCESS) return walk_->end_status;
  walk_->end_status = walk_->Advance();
  if (walk_->end_status != Dovek::STATUS_CODE_SUCCESS) {
    walk_->json = "";
    walk_->text_length = 0;
  }
  return walk_->end_status;
}

int64_t DovekDocumentCursor::Identifier() const { return walk_ == nullptr ? 0 : walk_->identifier; }

const char* DovekDocumentCursor::Text() const { return walk_ == nullptr ? "" : walk_->json; }

int32_t DovekDocumentCursor::TextLength() const {
  return walk_ == nullptr ? 0 : walk_->text_length;
}

void DovekDocumentCursor::Close() { walk_.reset(); }

bool DovekDocumentCursor::UsesIndex() const { return walk_ != nullptr && walk_->use_index; }

Dovek::StatusCode DovekCollection::OpenCursor(DovekDocumentCursor* cursor, const char* query) {
  if (cursor == nullptr || file_ == nullptr) return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  cursor->Close();
  QueryTree tree(query == nullptr ? nullptr : cJSON_Parse(query));
  if (tree == nullptr) {
    dovek::query::ReportQueryError("Error: Unable to parse query '%s'.\n", query);
    return Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR;
  }
  auto walk = std::make_unique<DovekDocumentCursor::Walk>();
  walk->file = file_;
  walk->query = std::move(tree);
  walk->plan = std::make_unique<dovek::query::QueryPlan>(walk->query.get());
  if (use_indexes_ && OpenIndexFile()) {
    walk->use_index = dovek::collection::ChooseIndexCandidates(
        walk->query.get(), file_.get(), index_file_.get(), &walk->candidates, &walk->counter);
  }
  cursor->walk_ = std::move(walk);
  return Dovek::STATUS_CODE_SUCCESS;
}
