#include "index_plan.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "query_vocabulary.h"
#include "value_matching.h"

namespace dovek::collection {
namespace {

using dovek::query::NodeKind;
using dovek::query::QueryOperator;

// One comparison the first member makes, reduced to what the index needs.
struct IndexedComparison {
  const char* field = nullptr;
  QueryOperator op = QueryOperator::Unknown;
  std::vector<const cJSON*> operands;  // one, or the list of $in
  // The comparisons that follow the first in its operator object, up to the first that is not
  // $eq, $gt, $gte, $lt or $lte with an operand of the first one's kind.
  std::vector<std::pair<QueryOperator, const cJSON*>> more;
  // The comparison (with `more`) is the whole query: the root's only member, and nothing in its
  // operator object beyond `more`.
  bool whole_query = false;
};

bool IsScalar(const cJSON* node) {
  const int kind = NodeKind(node);
  return kind == cJSON_Number || kind == cJSON_String || kind == cJSON_NULL ||
         kind == cJSON_False || kind == cJSON_True;
}

int ComparableKind(const cJSON* node) {
  return NodeKind(node) == cJSON_False ? cJSON_True : NodeKind(node);
}

bool FirstComparison(const cJSON* query, IndexedComparison* comparison) {
  if (query == nullptr || NodeKind(query) != cJSON_Object || query->child == nullptr) return false;
  const cJSON* member = query->child;
  if (member->string == nullptr ||
      dovek::query::QueryOperatorFromName(member->string) != QueryOperator::Field) {
    return false;
  }
  comparison->field = member->string;
  const bool only_member = member->next == nullptr;
  const cJSON* operand = member;
  if (NodeKind(member) == cJSON_Object) {
    operand = member->child;
    if (operand == nullptr) return false;
    comparison->op = dovek::query::QueryOperatorFromName(operand->string);
  } else {
    comparison->op = QueryOperator::Eq;
  }
  switch (comparison->op) {
    case QueryOperator::Eq:
    case QueryOperator::Gt:
    case QueryOperator::Gte:
    case QueryOperator::Lt:
    case QueryOperator::Lte:
      if (!IsScalar(operand)) return false;
      comparison->operands.push_back(operand);
      break;
    case QueryOperator::In:
      if (!dovek::query::IsValueArray(operand)) return false;
      for (const cJSON* element = operand->child; element != nullptr; element = element->next) {
        comparison->operands.push_back(element);
      }
      break;
    default:
      return false;
  }
  const int kind = ComparableKind(comparison->operands.front());
  for (const cJSON* value : comparison->operands) {
    if (!IsScalar(value) || ComparableKind(value) != kind) return false;
  }
  const auto ordered = [](QueryOperator op) {
    return op != QueryOperator::Eq && op != QueryOperator::In;
  };
  if (ordered(comparison->op) && kind != cJSON_Number && kind != cJSON_String) return false;
  if (comparison->op == QueryOperator::In && kind == cJSON_NULL) return false;
  if (operand == member) {
    comparison->whole_query = only_member;
    return true;
  }
  if (comparison->op == QueryOperator::In) {
    comparison->whole_query = only_member && operand->next == nullptr;
    return true;
  }
  const cJSON* next = operand->next;
  for (; next != nullptr; next = next->next) {
    const QueryOperator op = dovek::query::QueryOperatorFromName(next->string);
    const bool single = op == QueryOperator::Eq || op == QueryOperator::Gt ||
                        op == QueryOperator::Gte || op == QueryOperator::Lt ||
                        op == QueryOperator::Lte;
    if (!single || !IsScalar(next) || ComparableKind(next) != kind) break;
    if (ordered(op) && kind != cJSON_Number && kind != cJSON_String) break;
    comparison->more.emplace_back(op, next);
  }
  comparison->whole_query = only_member && next == nullptr;
  return true;
}

// Condition 2: no document holds a kind the comparison would report an error for.
bool SummaryRulesOutErrors(const IndexedComparison& comparison, const Summary& summary) {
  if (summary[kUnreadable] != 0 || summary[kHoldsObject] != 0) return false;
  if (comparison.op == QueryOperator::In && summary[kHoldsArray] != 0) return false;
  const int kind = ComparableKind(comparison.operands.front());
  if (kind == cJSON_NULL) return true;  // equality with null holds or fails for every kind
  const bool others = (kind != cJSON_Number && summary[kHoldsNumber] != 0) ||
                      (kind != cJSON_String && summary[kHoldsString] != 0) ||
                      (kind != cJSON_True && summary[kHoldsBoolean] != 0);
  return !others;
}

// What an entry tells of one comparison of the value it stands for: kMatch or kNoMatch as the
// evaluator decides it (CompareValues), or kUndecided where the entry keeps too little of the
// value: a cut string whose prefix is that of an operand that is cut too.
constexpr int kUndecided = 2;

struct EntryTest {
  QueryOperator op;
  const cJSON* operand;
  EntryKey key;  // the operand's, as EncodeEntryValue gives it
};

double EntryNumber(const EntryKey& entry) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | entry[kEntryValueOffset + i];
  bits = (bits >> 63) != 0 ? bits & ~(uint64_t{1} << 63) : ~bits;
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

int DecideEntry(const EntryKey& entry, const EntryTest& test) {
  const auto kind = static_cast<EntryKind>(entry[1]);
  const auto operand_kind = static_cast<EntryKind>(test.key[1]);
  if (kind != operand_kind) {
    // Null on either side is a non-match; other kinds never reach here (the summary rules them
    // out, and the ranges hold one kind), but would be the evaluator's to decide.
    if (kind == EntryKind::kNull || operand_kind == EntryKind::kNull) return dovek::query::kNoMatch;
    return kUndecided;
  }
  int order = 0;
  if (kind == EntryKind::kNumber) {
    // The doubles themselves, as the evaluator compares them (-0 was entered as 0, which
    // compares as -0 does; a NaN, which no JSON text gives, would hold no relation).
    const double document = EntryNumber(entry);
    const double query = test.operand->valuedouble;
    if (document != document || query != query) return dovek::query::kNoMatch;
    order = static_cast<int>(document > query) - static_cast<int>(document < query);
  } else {
    // A string's first 57 bytes, zero-padded, order as the whole strings do (strcmp) unless
    // they are equal: then a string that was not cut ends there and is the smaller one, and two
    // cut strings of one prefix are not decided. A boolean is one byte, null none.
    const int bytes = std::memcmp(entry.data() + kEntryValueOffset,
                                  test.key.data() + kEntryValueOffset, kEntryStringPrefixLength);
    const bool entry_cut = entry[kEntryFlagOffset] != 0;
    const bool operand_cut = test.key[kEntryFlagOffset] != 0;
    if (bytes != 0) {
      order = bytes < 0 ? -1 : 1;
    } else if (entry_cut && operand_cut) {
      return kUndecided;
    } else {
      order = static_cast<int>(entry_cut) - static_cast<int>(operand_cut);
    }
  }
  // The evaluator's own relations; an operator without one (none comes here) is not decided.
  const int related = dovek::query::RelateOrder(test.op, order);
  return related == dovek::query::kError ? kUndecided : related;
}

// What an entry tells of the whole comparison: with `any` ($in), whether one of the tests holds;
// otherwise whether all do (a first comparison and those that narrowed it).
int DecideEntry(const EntryKey& entry, const std::vector<EntryTest>& tests, bool any) {
  int answer = any ? dovek::query::kNoMatch : dovek::query::kMatch;
  for (const EntryTest& test : tests) {
    const int decided = DecideEntry(entry, test);
    if (decided == (any ? dovek::query::kMatch : dovek::query::kNoMatch)) return decided;
    if (decided == kUndecided) answer = kUndecided;
  }
  return answer;
}

struct KeyRange {
  EntryKey low;
  EntryKey high;
};

// The entry keys one operand's comparison can match, bounds included: a string cut to its
// prefix stands for every string of that prefix, which the evaluator then tells apart.
KeyRange RangeFor(int slot, QueryOperator op, const cJSON* operand) {
  EntryKey exact = EncodeEntryValue(slot, operand);
  KeyRange range{exact, exact};
  const bool is_string = NodeKind(operand) == cJSON_String;
  if (is_string) range.high[kEntryFlagOffset] = 1;
  for (int i = kEntryIdentifierOffset; i < kEntryKeyLength; ++i) range.high[i] = 0xFF;
  const auto lowest = [&](EntryKey* key) {
    std::fill(key->begin() + kEntryValueOffset, key->end(), 0);
  };
  const auto highest = [&](EntryKey* key) {
    std::fill(key->begin() + kEntryValueOffset, key->end(), 0xFF);
  };
  if (op == QueryOperator::Gt || op == QueryOperator::Gte) highest(&range.high);
  if (op == QueryOperator::Lt || op == QueryOperator::Lte) lowest(&range.low);
  return range;
}

}  // namespace

IndexChoice ChooseIndexCandidates(const cJSON* query, DovekFile* collection_file,
                                  FieldIndexFile* index_file, bool outside_transaction,
                                  std::vector<int32_t>* candidates, int64_t* counter,
                                  bool* candidates_match) {
  constexpr IndexChoice kScan = IndexChoice::kScan;
  candidates->clear();
  if (candidates_match != nullptr) *candidates_match = false;
  IndexedComparison comparison;
  if (!FirstComparison(query, &comparison)) return kScan;
  const std::vector<IndexCatalogEntry>* catalog = nullptr;
  int64_t index_counter = -1;
  if (index_file->ReadCatalogForQuery(&catalog, &index_counter) != Dovek::STATUS_CODE_SUCCESS) {
    return kScan;
  }
  if (outside_transaction && index_counter == -1) return IndexChoice::kMoved;
  const auto index =
      std::find_if(catalog->begin(), catalog->end(),
                   [&](const IndexCatalogEntry& e) { return e.field == comparison.field; });
  if (index == catalog->end() || !SummaryRulesOutErrors(comparison, index->summary)) return kScan;
  if (collection_file->GetChangeCounter(counter) != Dovek::STATUS_CODE_SUCCESS ||
      *counter != index->change_counter) {
    return kScan;
  }
  const size_t limit = std::max(
      kIndexCandidatesAlwaysRead,
      static_cast<size_t>(kIndexCandidateShare * static_cast<double>(index->summary[kDocuments])));
  bool within_limit = true;
  std::vector<KeyRange> ranges;
  for (const cJSON* operand : comparison.operands) {
    ranges.push_back(RangeFor(index->slot, comparison.op, operand));
  }
  // Where each document reaches at most one value of the field (a top-level member, no array
  // in any document), the one value must lie in the range of every comparison of the operator
  // object: the first range narrows to the common part. A path can reach several values
  // through arrays of objects, each comparison matching another one, so it is not narrowed.
  const bool narrowed = !comparison.more.empty() && std::strchr(comparison.field, '.') == nullptr &&
                        index->summary[kHoldsArray] == 0;
  if (narrowed) {
    for (const auto& [op, operand] : comparison.more) {
      const KeyRange next = RangeFor(index->slot, op, operand);
      ranges.front().low = std::max(ranges.front().low, next.low);
      ranges.front().high = std::min(ranges.front().high, next.high);
    }
    if (ranges.front().high < ranges.front().low) ranges.clear();
  }
  // The answer without the documents (index_plan.h): the comparison is the whole query and
  // decides on the one value each document holds there (narrowed) or on any of them (a single
  // comparison, or $in, holds for a document exactly when it holds for one value the field
  // reaches, arrays searched to any depth).
  bool exact = candidates_match != nullptr && comparison.whole_query &&
               (comparison.more.empty() || narrowed);
  std::vector<EntryTest> tests;
  std::vector<int32_t> matches;
  if (exact) {
    const bool in = comparison.op == QueryOperator::In;
    for (const cJSON* operand : comparison.operands) {
      tests.push_back({in ? QueryOperator::Eq : comparison.op, operand,
                       EncodeEntryValue(index->slot, operand)});
    }
    for (const auto& [op, operand] : comparison.more) {
      tests.push_back({op, operand, EncodeEntryValue(index->slot, operand)});
    }
  }
  for (const KeyRange& range : ranges) {
    const Dovek::StatusCode status =
        index_file->VisitEntries(range.low, range.high, [&](const EntryKey& key) {
          candidates->push_back(EntryIdentifier(key.data()));
          if (exact) {
            const int decided = DecideEntry(key, tests, comparison.op == QueryOperator::In);
            if (decided == dovek::query::kMatch) matches.push_back(candidates->back());
            exact = decided != kUndecided;
          }
          within_limit = candidates->size() <= limit;
          return within_limit;
        });
    if (status != Dovek::STATUS_CODE_SUCCESS || !within_limit) return kScan;
  }
  // The counter never comes back to an earlier value, so one that still stands tells that no
  // write of the index file came between the catalog and the last entry read.
  int64_t after = -1;
  if (outside_transaction && (index_file->IndexFileCounter(&after) != Dovek::STATUS_CODE_SUCCESS ||
                              after != index_counter)) {
    return IndexChoice::kMoved;
  }
  if (exact) candidates->swap(matches);
  std::sort(candidates->begin(), candidates->end());
  candidates->erase(std::unique(candidates->begin(), candidates->end()), candidates->end());
  if (candidates_match != nullptr) *candidates_match = exact;
  // A write of the collection that came after the counter is caught by the walk, which reads
  // the counter again before (in a cursor) or after (in Query outside a transaction) every
  // candidate.
  return IndexChoice::kServed;
}

namespace {
std::atomic<IndexChoiceObserver> g_index_choice_observer{nullptr};
std::atomic<uint64_t> g_matches_from_index{0};
}  // namespace

uint64_t MatchesFromIndexCount() { return g_matches_from_index.load(); }

void NotifyMatchesFromIndex() { g_matches_from_index.fetch_add(1, std::memory_order_relaxed); }

void SetIndexChoiceObserver(IndexChoiceObserver observer) {
  g_index_choice_observer.store(observer);
}

void NotifyIndexChosen() {
  if (IndexChoiceObserver observer = g_index_choice_observer.load()) observer();
}

}  // namespace dovek::collection
