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
//    records change during the walk (the change counter, read before each step, tells), it goes
//    on as the scan from the last identifier handed out, so it finds what the scan would from
//    there. Query's walk over one state (a snapshot) skips that look: nothing can change.
//    Query's walk outside a transaction, where an index serves it, holds no snapshot: each read
//    sees the state committed when it runs. It reads the counter after each candidate instead,
//    before evaluating it: a counter that still stands (it never comes back to an earlier value)
//    tells that no write came since the counter the candidates stand for, so every read saw that
//    one state; a moved one ends the walk with kIndexStateMoved, before any evaluation of the
//    newer state could report an error, and Query walks again in a snapshot. Where the index
//    tells the matches themselves (index_plan.h), Query's walk over one state, or outside a
//    transaction, reads no document: the candidates are its matches, and no document can end
//    it with an error, so its set is whole and its stop identifier 0.
// 6. Query's walk, which runs to its end with nothing in between, reads the scan in visits:
//    after the first record, one BulkVisitNext hands the records after the file's place to the
//    walk where the engine holds them (one statement, nothing copied), and each is evaluated
//    there; a match's identifier is queued, and Next hands the queued ones out in order before
//    the walk visits again. A visit ends at the end of the file, at the kQueuedMatches-th match,
//    at a document that ends the walk (its status and identifier follow the queued matches), or
//    at a record that is not evaluated in place: one whose JSON part does not lie within it or
//    does not end with its zero byte, or shorter than its header. That one is read again on its
//    own, as a record-by-record scan reads it, so its answer is that scan's, and the next visit
//    starts after it. The matches of this walk carry no text (Text is empty): Query takes only
//    their identifiers.
#include <cjson/cJSON.h>

#include <clocale>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "document_record.h"
#include "dovek.h"
#include "index_plan.h"
#include "query_plan.h"
#include "query_vocabulary.h"
#include "walk_snapshot.h"

namespace {

using dovek::collection::DocumentHeader;
using dovek::collection::kDocumentHeaderLength;
using dovek::collection::kIdentifierKeyLength;
using dovek::collection::kMaximumJsonLength;

// Query's walk hands out at most this many matches from one visit.
constexpr size_t kQueuedMatches = 4096;

// A parsed query, shared by the walks of the same text and never changed.
using QueryTree = std::shared_ptr<const cJSON>;
using PlanOwner = std::unique_ptr<dovek::query::QueryPlan>;

}  // namespace

namespace dovek::collection {

// The query a collection's walks parsed last: its text, the locale's decimal point it was parsed
// under (cJSON reads numbers by it), its tree, and a plan compiled from that tree that no walk
// uses now. A plan is one walk's at a time (it keeps its working storage); a walk of the same
// tree takes the spare one and gives it back at its end, so a repeated lookup neither parses
// nor compiles. Copies of a collection share it, hence the lock.
struct QueryCache {
  std::mutex mutex;
  std::string text;
  char decimal_point = '\0';
  QueryTree tree;
  PlanOwner spare_plan;  // compiled from `tree`, so declared after it and released first
};

}  // namespace dovek::collection

namespace {

// Gives `tree` and `plan` the parsed and compiled `query`; false when it does not parse.
bool PrepareQuery(const char* query, const std::shared_ptr<dovek::collection::QueryCache>& cache,
                  QueryTree* tree, PlanOwner* plan) {
  if (query == nullptr) return false;
  const char decimal_point = *std::localeconv()->decimal_point;
  {
    std::lock_guard<std::mutex> lock(cache->mutex);
    if (cache->tree != nullptr && cache->decimal_point == decimal_point && cache->text == query) {
      *tree = cache->tree;
      *plan = std::move(cache->spare_plan);
    }
  }
  if (*tree == nullptr) {
    cJSON* parsed = cJSON_Parse(query);
    if (parsed == nullptr) return false;
    *tree = QueryTree(parsed, [](const cJSON* node) { cJSON_Delete(const_cast<cJSON*>(node)); });
    std::lock_guard<std::mutex> lock(cache->mutex);
    cache->spare_plan.reset();  // it reads the tree it replaces
    cache->text = query;
    cache->decimal_point = decimal_point;
    cache->tree = *tree;
  }
  if (*plan == nullptr) *plan = std::make_unique<dovek::query::QueryPlan>(tree->get());
  return true;
}

}  // namespace

struct DovekDocumentCursor::Walk {
  // A record that is no match gives this: the walk goes on.
  static constexpr Dovek::StatusCode kUndecided = static_cast<Dovek::StatusCode>(-1);
  // The visit of Query's walk has been used up, and records may follow it.
  static constexpr Dovek::StatusCode kRefill = static_cast<Dovek::StatusCode>(-2);

  std::shared_ptr<DovekFile> file;
  // Where the plan goes back to at the end of the walk, while `query` is still the tree there.
  std::shared_ptr<dovek::collection::QueryCache> cache;
  // The one committed state the walk reads, held from OpenCursor to the end of the walk.
  dovek::collection::WalkSnapshot snapshot;
  QueryTree query;
  std::unique_ptr<dovek::query::QueryPlan> plan;  // reads `query`, so is released before it
  bool started = false;
  // The index's candidates and the change counter they stand for, while the walk uses them.
  bool use_index = false;
  std::vector<int32_t> candidates;
  size_t next_candidate = 0;
  // Query's walk over one state (its snapshot, or the client's transaction): nothing writes
  // between its steps, so the counter the candidates stand for holds to the end.
  bool one_state = false;
  // Query's walk through an index outside a transaction (invariant 5): each candidate read is
  // checked against `counter` before it is evaluated.
  bool check_after_reads = false;
  // Query's walk whose candidates are its matches (invariant 5): none is read.
  bool candidates_match = false;
  int64_t candidate_position = -1;  // the file's position after the candidate read last
  static constexpr int kStepsToCandidate = 8;
  int64_t counter = 0;
  Dovek::StatusCode end_status = Dovek::STATUS_CODE_SUCCESS;
  int64_t identifier = 0;
  int64_t cursor_position = 0;  // the file's position right after the last match
  // Query's walk (invariant 6): the matches of the last visit not yet handed out, then the
  // record it left to be read on its own, then how the visit ended (kRefill while records may
  // follow it; for an error, the identifier of the document that gave it).
  bool in_batches = false;
  std::unique_ptr<DovekBulkRetrieveAttributes> visit_attributes;  // made with the first visit
  std::vector<int64_t> matches;
  size_t next_match = 0;
  bool read_alone = false;
  int64_t alone_position = 0;
  int64_t alone_identifier = 0;
  Dovek::StatusCode visit_status = kRefill;
  int64_t error_identifier = 0;
  // The JSON text of the current record: inside `record`, or the empty text; it ends at its
  // first zero byte within `text_room` bytes (TextLength measures it when asked).
  const char* json = "";
  int32_t text_room = 0;
  // The record as the engine delivered it, header first. The header starts zeroed, so that an
  // engine that reports 20 bytes without delivering them yields an empty header (a JSON part
  // of length 0) rather than stale bytes. One byte beyond what the engine may fill ends the
  // JSON text wherever the header puts it. The rest is never read beyond what a read delivered,
  // so it is left as it comes: zeroing 60 KB was a large part of a one-document lookup.
  static constexpr int32_t kRecordRoom = kDocumentHeaderLength + kMaximumJsonLength;
  char record[kRecordRoom + 1];
  unsigned char* header = reinterpret_cast<unsigned char*>(record);

  // User-provided, so that make_unique does not zero the whole record buffer first.
  Walk() {
    std::memset(record, 0, kDocumentHeaderLength);
    record[kRecordRoom] = '\0';
  }

  ~Walk() {
    if (cache == nullptr || plan == nullptr) return;
    std::lock_guard<std::mutex> lock(cache->mutex);
    if (cache->tree == query && cache->spare_plan == nullptr) cache->spare_plan = std::move(plan);
  }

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
      if (one_state || check_after_reads ||
          (file->GetChangeCounter(&now) == Dovek::STATUS_CODE_SUCCESS && now == counter)) {
        return AdvanceThroughCandidates();
      }
      // Records changed: the scan from here on; it seeks past the last identifier handed out.
      use_index = false;
      cursor_position = -1;
    }
    if (in_batches) return AdvanceInBatches();
    int32_t delivered_record = Resume();
    for (;;
         delivered_record = file->RecordRetrieveNext(record, kRecordRoom, Dovek::LOCK_MODE_NONE)) {
      if (delivered_record < kDocumentHeaderLength) return EndStatus();
      const Dovek::StatusCode decided = EvaluateRecord(delivered_record);
      if (decided != kUndecided) return decided;
    }
  }

  // Invariant 6. The file's place is the last record read: the first one, the one read again on
  // its own, or the last one visited. `cursor_position` -1 asks for the place to be found again
  // after `identifier`, as the scan does when it resumes.
  Dovek::StatusCode AdvanceInBatches() {
    for (;;) {
      if (!started || cursor_position == -1) {
        const int32_t delivered_record = Resume();
        if (delivered_record < kDocumentHeaderLength) return EndStatus();
        cursor_position = 0;
        matches.clear();
        next_match = 0;
        read_alone = false;
        visit_status = kRefill;
        const Dovek::StatusCode decided = EvaluateRecord(delivered_record);
        if (decided != kUndecided) return decided;
      }
      if (next_match < matches.size()) {
        identifier = matches[next_match++];
        json = "";
        text_room = 0;
        return Dovek::STATUS_CODE_SUCCESS;
      }
      if (read_alone) {
        // Read on its own, it becomes the file's current record for the chunk read.
        read_alone = false;
        identifier = alone_identifier;
        const int32_t delivered_record = file->RecordRetrieveByCursorPosition(
            Dovek::INDEX_0, alone_position, record, kRecordRoom, Dovek::LOCK_MODE_NONE);
        if (!RecordRead(file->GetLastStatusCode())) {
          // Gone meanwhile: go on after it, as a scan that came later would.
          cursor_position = -1;
          continue;
        }
        if (delivered_record < kDocumentHeaderLength) return EndStatus();
        const Dovek::StatusCode decided = EvaluateRecord(delivered_record);
        if (decided != kUndecided) return decided;
        continue;
      }
      if (visit_status != kRefill) {
        if (visit_status == Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR) {
          identifier = error_identifier;
        }
        return visit_status;
      }
      if (!VisitRecords()) {
        // No visit can be made: the rest of the walk reads record by record after the last one.
        in_batches = false;
        cursor_position = -1;
        return Advance();
      }
    }
  }

  // Visits the records after the file's place (invariant 6). False when the visit's description
  // cannot be made.
  bool VisitRecords() {
    if (visit_attributes == nullptr) {
      auto attributes = std::make_unique<DovekBulkRetrieveAttributes>();
      if (attributes->SetMaximumRecordCount(std::numeric_limits<int32_t>::max()) !=
              Dovek::STATUS_CODE_SUCCESS ||
          attributes->SetSkipCurrentRecord(true) != Dovek::STATUS_CODE_SUCCESS) {
        return false;
      }
      visit_attributes = std::move(attributes);
      matches.reserve(kQueuedMatches);
    }
    matches.clear();
    next_match = 0;
    visit_status = kRefill;
    const Dovek::StatusCode status =
        file->BulkVisitNext(visit_attributes.get(), &VisitRecord, this, Dovek::LOCK_MODE_NONE);
    // A visit the walk stopped ends with success; one that reached its maximum count may have
    // records after it.
    if (visit_status == kRefill && status != Dovek::STATUS_CODE_SUCCESS) visit_status = status;
    return true;
  }

  // The visitor of VisitRecords: evaluates one record where it lies, or leaves it to be read on
  // its own; 0 stops the visit.
  static int32_t VisitRecord(void* context, const void* bytes, int32_t length,
                             int64_t cursor_position) {
    Walk& walk = *static_cast<Walk*>(context);
    const auto* data = static_cast<const unsigned char*>(bytes);
    if (length >= kDocumentHeaderLength) {
      const DocumentHeader decoded = dovek::collection::DecodeDocumentHeader(data);
      const int64_t json_end = int64_t{decoded.json_offset} + decoded.json_length;
      if (!dovek::collection::JsonLengthTooLong(decoded.json_length) && decoded.json_length > 0 &&
          decoded.json_offset >= 0 && json_end <= length && data[json_end - 1] == '\0') {
        const char* text = reinterpret_cast<const char*>(data) + decoded.json_offset;
        const int result = walk.plan->Evaluate(text, reinterpret_cast<const char*>(data) + length);
        if (result == dovek::query::kError) {
          walk.visit_status = Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR;
          walk.error_identifier = decoded.identifier;
          return 0;
        }
        if (result != dovek::query::kMatch) return 1;
        walk.matches.push_back(decoded.identifier);
        return walk.matches.size() < kQueuedMatches ? 1 : 0;
      }
    }
    walk.read_alone = true;
    walk.alone_position = cursor_position;
    walk.alone_identifier =
        length >= 4 ? dovek::collection::DecodeIdentifier(data) : walk.identifier;
    return 0;
  }

  Dovek::StatusCode AdvanceThroughCandidates() {
    if (candidates_match) {
      if (next_candidate == candidates.size()) return Dovek::STATUS_CODE_END_OF_FILE;
      identifier = candidates[next_candidate++];
      json = "";
      text_room = 0;
      return Dovek::STATUS_CODE_SUCCESS;
    }
    while (next_candidate < candidates.size()) {
      const int32_t delivered_record = ReadCandidate(candidates[next_candidate++]);
      if (!RecordRead(file->GetLastStatusCode()) || delivered_record < kDocumentHeaderLength) {
        // A candidate gone is a write after the counter, when the walk holds no snapshot.
        const Dovek::StatusCode status = EndStatus();
        return CollectionMoved() ? dovek::collection::kIndexStateMoved : status;
      }
      started = true;
      candidate_position = file->GetCursorPosition();
      const Dovek::StatusCode decided = EvaluateRecord(delivered_record);
      if (decided != kUndecided) return decided;
    }
    return Dovek::STATUS_CODE_END_OF_FILE;
  }

  // In Query's walk through an index outside a transaction: whether the collection's counter
  // has moved from the one the candidates stand for (invariant 5).
  bool CollectionMoved() {
    if (!check_after_reads) return false;
    int64_t now = 0;
    return file->GetChangeCounter(&now) != Dovek::STATUS_CODE_SUCCESS || now != counter;
  }

  // Reads the candidate `wanted` into `record`. One at most kStepsToCandidate identifiers
  // after the candidate read last, with the file still there, is reached by stepping forward,
  // which the file serves from its read-ahead, instead of by a lookup of its own; the records
  // stepped over hold identifiers between two candidates, so they are none.
  int32_t ReadCandidate(int32_t wanted) {
    if (candidate_position >= 0 && wanted > identifier &&
        wanted - identifier <= kStepsToCandidate &&
        file->GetCursorPosition() == candidate_position && RecordRead(file->GetLastStatusCode())) {
      for (int step = 0; step < kStepsToCandidate; ++step) {
        const int32_t delivered =
            file->RecordRetrieveNext(record, kRecordRoom, Dovek::LOCK_MODE_NONE);
        if (!RecordRead(file->GetLastStatusCode()) || delivered < kDocumentHeaderLength) break;
        const int64_t found = dovek::collection::DecodeIdentifier(header);
        if (found == wanted) return delivered;
        if (found > wanted) break;
      }
    }
    unsigned char key[kIdentifierKeyLength];
    dovek::collection::EncodeIdentifierKey(wanted, key);
    return file->RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, key, kIdentifierKeyLength,
                                record, kRecordRoom, Dovek::LOCK_MODE_NONE);
  }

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
      if (CollectionMoved()) return dovek::collection::kIndexStateMoved;
      json = text;
      // The text lies in `record`, whose bytes may all be read.
      const int result = plan->Evaluate(json, record + sizeof record);
      if (result == dovek::query::kError) {
        return Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR;
      }
      if (result == dovek::query::kMatch) {
        // Query's walk never resumes from the file's place (invariant 6).
        if (!in_batches) cursor_position = file->GetCursorPosition();
        text_room = decoded.json_length;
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
    walk_->text_room = 0;
    // The walk is over: its snapshot goes, and a complete walk reports a failed end.
    const Dovek::StatusCode released = walk_->snapshot.Release();
    if (walk_->end_status == Dovek::STATUS_CODE_END_OF_FILE &&
        released != Dovek::STATUS_CODE_SUCCESS) {
      walk_->end_status = released;
    }
  }
  return walk_->end_status;
}

int64_t DovekDocumentCursor::Identifier() const { return walk_ == nullptr ? 0 : walk_->identifier; }

const char* DovekDocumentCursor::Text() const { return walk_ == nullptr ? "" : walk_->json; }

int32_t DovekDocumentCursor::TextLength() const {
  if (walk_ == nullptr) return 0;
  return static_cast<int32_t>(strnlen(walk_->json, static_cast<size_t>(walk_->text_room)));
}

void DovekDocumentCursor::Close() { walk_.reset(); }

bool DovekDocumentCursor::UsesIndex() const { return walk_ != nullptr && walk_->use_index; }

Dovek::StatusCode DovekCollection::OpenCursor(DovekDocumentCursor* cursor, const char* query) {
  return OpenWalk(cursor, query, /*in_batches=*/false, /*may_read_outside=*/false);
}

Dovek::StatusCode DovekCollection::OpenWalk(DovekDocumentCursor* cursor, const char* query,
                                            bool in_batches, bool may_read_outside) {
  if (cursor == nullptr || file_ == nullptr) return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  cursor->Close();
  auto walk = std::make_unique<DovekDocumentCursor::Walk>();
  if (query_cache_ == nullptr) query_cache_ = std::make_shared<dovek::collection::QueryCache>();
  if (!PrepareQuery(query, query_cache_, &walk->query, &walk->plan)) {
    dovek::query::ReportQueryError("Error: Unable to parse query '%s'.\n", query);
    return Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR;
  }
  walk->cache = query_cache_;
  walk->file = file_;
  using dovek::collection::IndexChoice;
  const bool indexed = use_indexes_ && OpenIndexFile();
  // Taken before the first read of either file (the index's candidates are read in it too).
  bool one_state = client_ != nullptr && walk->snapshot.Take(client_->client_);
  IndexChoice choice = IndexChoice::kScan;
  bool chosen = false;
  bool candidates_match = false;
  if (indexed && in_batches && may_read_outside && walk->snapshot.Holds() &&
      !dovek::collection::FieldIndexFile::IsOnServer(name_)) {
    // Query outside a transaction: where an index serves it, its few reads check that they saw
    // one state (invariant 5) instead of holding a snapshot of both files. Otherwise it scans in
    // the snapshot, and asks again there when the index file changed while it was read. A local
    // file answers its change counter from memory while no connection has committed; a server
    // would be asked for it after every candidate, so there the walk keeps its snapshot.
    walk->snapshot.Release();
    choice = dovek::collection::ChooseIndexCandidates(
        walk->query.get(), file_.get(), index_file_.get(), /*outside=*/true, &walk->candidates,
        &walk->counter, &candidates_match);
    chosen = choice != IndexChoice::kMoved;
    walk->check_after_reads = choice == IndexChoice::kServed;
    if (!walk->check_after_reads) one_state = walk->snapshot.Take(client_->client_);
  }
  if (indexed && !chosen) {
    choice = dovek::collection::ChooseIndexCandidates(
        walk->query.get(), file_.get(), index_file_.get(), /*outside=*/false, &walk->candidates,
        &walk->counter, in_batches && one_state ? &candidates_match : nullptr);
  }
  walk->use_index = choice == IndexChoice::kServed;
  walk->candidates_match = walk->use_index && candidates_match;
  if (walk->candidates_match) dovek::collection::NotifyMatchesFromIndex();
  if (walk->use_index) dovek::collection::NotifyIndexChosen();
  walk->in_batches = in_batches;
  walk->one_state = in_batches && one_state && !walk->check_after_reads;
  cursor->walk_ = std::move(walk);
  return Dovek::STATUS_CODE_SUCCESS;
}
