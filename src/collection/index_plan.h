// The choice between a field index and the scan for one query, made so that the answer is the
// scan's to the bit. An index serves a query only when all of these hold:
//  1. the first member of the query root names a field that has an index, and its operand is a
//     scalar (implicit equality) or an operator object whose first comparison is $eq, $gt,
//     $gte, $lt or $lte with a number or a string ($eq also with a boolean or null), or $in
//     with a list of numbers, strings or booleans of one kind;
//  2. the index's summary shows that no document holds the field with a kind that would make
//     that comparison report an error (another kind than the operand's, null aside; an object;
//     for $in, an array), and that every document can be read;
//  3. the index is current: it has seen every write of the collection's records;
//  4. the candidates (documents with an entry the comparison can match) are at most a share of
//     the collection beyond which reading them one by one costs more than the scan.
// The comparisons that follow the first in its operator object ({"n": {"$gte": 10, "$lt": 20}})
// narrow the candidates to the common part of their ranges while they compare with the same
// kind of operand ($eq, $gt, $gte, $lt, $lte), so condition 2 covers them too, and each
// document reaches at most one value of the field (a top-level member, and no document holds
// an array in it): a document outside the common part fails one of them without an error.
// Then every document that is not a candidate makes the first member a non-match without an
// error, so its evaluation stops there; the candidates, read in identifier order and evaluated
// whole by the scan's evaluator, give the scan's matches, status, message and stopping point.
//
// Query needs no document at all where the comparison is the whole query (the root's only
// member, its operator object holding nothing but the comparisons that narrowed the range) and
// every entry in the range decides it by itself: a number, boolean or null entry always does, a
// string entry unless both it and the operand are cut to the same prefix. Condition 2 leaves
// the evaluator no error to report on any document, so a document matches exactly when the
// comparison holds for one value the field reaches (a scalar query value is held against every
// element of an array, to any depth, and the entries are those elements), or, where the range
// was narrowed, for its one value; those documents are the answer, in identifier order.
#ifndef DOVEK_SRC_COLLECTION_INDEX_PLAN_H_
#define DOVEK_SRC_COLLECTION_INDEX_PLAN_H_

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dovek.h"
#include "field_index_file.h"

namespace dovek::collection {

// The share of the collection's documents above which the scan is taken; up to
// kIndexCandidatesAlwaysRead candidates are read whatever the collection's size.
constexpr double kIndexCandidateShare = 0.05;
constexpr size_t kIndexCandidatesAlwaysRead = 64;

// What ChooseIndexCandidates found.
enum class IndexChoice {
  kScan,    // no index serves the query
  kServed,  // `candidates` and `counter` serve it
  kMoved,   // outside a transaction, the index file changed while it was read: ask again
};

// Fills `candidates` (identifier fields, ascending) and `counter` (the collection's change
// counter the index is current with) and tells whether an index serves `query`. Inside one
// state (a transaction) every read sees it. Outside, with `outside_transaction`, each read sees
// the state committed when it runs: the index file's change counter, read before the catalog
// and again after the entries, tells that they all saw one state (kMoved otherwise), and the
// caller checks after each candidate it reads that the collection's counter is still `counter`.
// With `candidates_match` (a walk that hands out identifiers only), it is set when the
// candidates are exactly the query's matches (the answer without the documents, above): the
// collection's counter was read between the index file's two, so they are one state's matches.
IndexChoice ChooseIndexCandidates(const cJSON* query, DovekFile* collection_file,
                                  FieldIndexFile* index_file, bool outside_transaction,
                                  std::vector<int32_t>* candidates, int64_t* counter,
                                  bool* candidates_match = nullptr);

// Test seam: when set, called after an index has been chosen for a query and its candidates
// read, before the first candidate is read (a test makes another process write there). Null
// (the default) turns it off. Exported so that tests reach it through the shared library.
using IndexChoiceObserver = void (*)();
DOVEK_API void SetIndexChoiceObserver(IndexChoiceObserver observer);
void NotifyIndexChosen();

// Test seam: how many walks so far took an index's candidates as their matches, reading no
// document (counted by NotifyMatchesFromIndex), so that a test can tell that it reached them.
DOVEK_API uint64_t MatchesFromIndexCount();
void NotifyMatchesFromIndex();

// The status with which Query's walk outside a transaction ends when the collection changed
// under it: Query then walks again in one state. Never returned to a caller.
constexpr Dovek::StatusCode kIndexStateMoved = static_cast<Dovek::StatusCode>(-3);

}  // namespace dovek::collection

#endif  // DOVEK_SRC_COLLECTION_INDEX_PLAN_H_
