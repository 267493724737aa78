#include "index_plan.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "query_vocabulary.h"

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
  if (comparison->op == QueryOperator::In || operand == member) return true;
  for (const cJSON* next = operand->next; next != nullptr; next = next->next) {
    const QueryOperator op = dovek::query::QueryOperatorFromName(next->string);
    const bool single = op == QueryOperator::Eq || op == QueryOperator::Gt ||
                        op == QueryOperator::Gte || op == QueryOperator::Lt ||
                        op == QueryOperator::Lte;
    if (!single || !IsScalar(next) || ComparableKind(next) != kind) break;
    if (ordered(op) && kind != cJSON_Number && kind != cJSON_String) break;
    comparison->more.emplace_back(op, next);
  }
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
                                  std::vector<int32_t>* candidates, int64_t* counter) {
  constexpr IndexChoice kScan = IndexChoice::kScan;
  candidates->clear();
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
  if (!comparison.more.empty() && std::strchr(comparison.field, '.') == nullptr &&
      index->summary[kHoldsArray] == 0) {
    for (const auto& [op, operand] : comparison.more) {
      const KeyRange next = RangeFor(index->slot, op, operand);
      ranges.front().low = std::max(ranges.front().low, next.low);
      ranges.front().high = std::min(ranges.front().high, next.high);
    }
    if (ranges.front().high < ranges.front().low) ranges.clear();
  }
  for (const KeyRange& range : ranges) {
    const Dovek::StatusCode status =
        index_file->VisitEntries(range.low, range.high, [&](const EntryKey& key) {
          candidates->push_back(EntryIdentifier(key.data()));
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
  std::sort(candidates->begin(), candidates->end());
  candidates->erase(std::unique(candidates->begin(), candidates->end()), candidates->end());
  // A write of the collection that came after the counter is caught by the walk, which reads
  // the counter again before (in a cursor) or after (in Query outside a transaction) every
  // candidate.
  return IndexChoice::kServed;
}

namespace {
std::atomic<IndexChoiceObserver> g_index_choice_observer{nullptr};
}  // namespace

void SetIndexChoiceObserver(IndexChoiceObserver observer) {
  g_index_choice_observer.store(observer);
}

void NotifyIndexChosen() {
  if (IndexChoiceObserver observer = g_index_choice_observer.load()) observer();
}

}  // namespace dovek::collection
