// DovekCollection::Query: a walk of a DovekDocumentCursor over the whole collection, collecting
// the identifiers of the matches. The scan and the evaluation are the cursor's
// (document_cursor.cpp), so both give the same matches, statuses and messages.
//
// The matches arrive in ascending order, so each goes in at the end of the set at amortised
// constant cost. The set keeps what it held when the query does not parse.
#include <vector>

#include "dovek.h"
#include "index_plan.h"

Dovek::StatusCode DovekCollection::Query(DovekDocumentSet* document_set, const char* query) {
  if (document_set == nullptr || file_ == nullptr) return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  query_stop_identifier_ = 0;
  DovekDocumentCursor cursor;
  Dovek::StatusCode status = OpenWalk(&cursor, query, /*in_batches=*/true,
                                      /*may_read_outside=*/true);
  if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  std::set<int64_t>* identifiers = document_set->GetStdSet();
  identifiers->clear();
  // The matches are gathered a run at a time and then put into the set in one tight loop: the
  // set's insertions, each an allocation and a rebalancing, cost about a third as much there as
  // spread one by one between the evaluations of the walk.
  // The run grows with the matches: a lookup of one document allocates a few bytes, not a
  // whole run.
  constexpr size_t kRun = 4096;
  std::vector<int64_t> run;
  const auto flush = [&] {
    for (const int64_t identifier : run) identifiers->insert(identifiers->end(), identifier);
    run.clear();
  };
  for (;;) {
    while ((status = cursor.Next()) == Dovek::STATUS_CODE_SUCCESS) {
      run.push_back(cursor.Identifier());
      if (run.size() == kRun) flush();
    }
    if (status != dovek::collection::kIndexStateMoved) break;
    // The walk through an index outside a transaction found the collection changed under it,
    // before evaluating anything of the newer state: the query runs again in one state.
    run.clear();
    identifiers->clear();
    status = OpenWalk(&cursor, query, /*in_batches=*/true, /*may_read_outside=*/false);
    if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  }
  flush();
  // Every complete scan ends with the end-of-file status.
  if (status == Dovek::STATUS_CODE_END_OF_FILE) return Dovek::STATUS_CODE_SUCCESS;
  if (status == Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR) {
    query_stop_identifier_ = cursor.Identifier();
  }
  return status;
}

int64_t DovekCollection::GetQueryStopIdentifier() const { return query_stop_identifier_; }
