// The one-pass evaluation of a compiled query.
//
// For each document the scanner (json_scan.h) checks the whole text in cJSON's own dialect and
// notes where the first value of each member the plan names lies; every other value is skipped
// without being built. A stand-in document is then made of those values alone (scalars in the
// plan's own storage, numbers converted with strtod as cJSON converts them; arrays, objects and
// strings with escapes parsed by cJSON from where they lie) and the cJSON evaluator's own
// expression code runs on it. Since the query code only ever looks members up by name, it
// cannot tell the stand-in from the full tree, so every rule, message and laziness is the same.
//
// A query whose every root member compares a field without a dot with numbers (implicit equality
// with a number, or an operator object of "$eq", "$ne", "$gt", "$gte", "$lt", "$lte" with
// numbers) is decided on the scanned values directly while each field's value is a number or
// missing: such comparisons can report no error, a missing field matches none of them, and two
// numbers compare by their doubles. Any other value (an array, a string, ...) sends the document
// to the stand-in, which decides it from the start.
//
// The slow path (the whole document parsed by cJSON and evaluated, EvaluateDocument) is taken:
//  - for every document when the query names more than kMostNames distinct names, or the
//    locale's decimal point is not '.' (cJSON would read numbers in the locale's form);
//  - for a document the scanner finds malformed: cJSON's parse fails and reports it;
//  - for a document with a top-level member name that holds an escape ("\u0066" is "f"): which
//    field it is would need decoding;
//  - for a document where cJSON cannot parse a named value again (out of memory).
//
// Invariants:
//  1. Evaluate(text) gives the result and message that EvaluateDocument(query, text) gives.
//  2. No storage of one evaluation outlives it: subtrees are released on every path.
#include "query_plan.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "query_language.h"
#include "query_vocabulary.h"

namespace dovek::query {
namespace {

constexpr std::size_t kMostNames = 32;

void AddName(std::vector<std::string>* names, const std::string& name) {
  for (const std::string& known : *names) {
    if (known == name) return;
  }
  names->push_back(name);
}

// Every name the evaluator could look up, and more: a name in an operand position is collected
// too, which costs a little scanning and changes no answer.
void CollectNames(const cJSON* node, std::vector<std::string>* names) {
  for (const cJSON* child = node->child; child != nullptr; child = child->next) {
    if (child->string != nullptr && child->string[0] != '$') {
      const std::string name = child->string;
      AddName(names, name);
      const std::size_t dot = name.find('.');
      if (dot != std::string::npos) AddName(names, name.substr(0, dot));
    }
    CollectNames(child, names);
  }
}

bool LocaleUsesDecimalPoint() {
  const std::lconv* conventions = std::localeconv();
  return conventions == nullptr || conventions->decimal_point == nullptr ||
         conventions->decimal_point[0] == '.';
}

// ReadNumber's general case, out of line: its buffers would otherwise be set up and released
// for every number.
__attribute__((noinline)) double ReadAnyNumber(const char* begin, const char* end) {
  char small[64];
  std::string large;
  const std::size_t length = static_cast<std::size_t>(end - begin);
  const char* text = small;
  if (length < sizeof small) {
    std::memcpy(small, begin, length);
    small[length] = '\0';
  } else {
    large.assign(begin, length);
    text = large.c_str();
  }
  return std::strtod(text, nullptr);
}

// An integer of at most 15 digits is exact in a double, and strtod rounds correctly, so its
// value needs no strtod; the sign is kept for -0.
inline double ReadNumber(const char* begin, const char* end) {
  const bool negative = *begin == '-';
  const char* p = negative ? begin + 1 : begin;
  if (p == end || end - p > 15) return ReadAnyNumber(begin, end);
  uint64_t magnitude = 0;
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit > 9) return ReadAnyNumber(begin, end);
    magnitude = magnitude * 10 + digit;
  }
  return negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
}

// The number as cJSON converts it: strtod of the bytes it reads, cJSON's saturated integer.
void SetNumber(cJSON* node, const char* begin, const char* end) {
  const double number = ReadNumber(begin, end);
  node->type = cJSON_Number;
  node->valuedouble = number;
  if (number >= INT_MAX) {
    node->valueint = INT_MAX;
  } else if (number <= static_cast<double>(INT_MIN)) {
    node->valueint = INT_MIN;
  } else {
    node->valueint = static_cast<int>(number);
  }
}

}  // namespace

QueryPlan::QueryPlan(const cJSON* query) : query_(query) {
  if (query != nullptr) CollectNames(query, &names_);
  sieve_ = NameSieve(names_);
  always_slow_ = names_.size() > kMostNames || !LocaleUsesDecimalPoint();
  values_.resize(names_.size());
  nodes_.resize(names_.size());
  if (!always_slow_) CompileNumberComparisons();
}

void QueryPlan::CompileNumberComparisons() {
  if (query_ == nullptr || NodeKind(query_) != cJSON_Object || query_->child == nullptr) return;
  std::vector<NumberComparison> comparisons;
  for (const cJSON* member = query_->child; member != nullptr; member = member->next) {
    const char* field = member->string;
    if (field == nullptr || field[0] == '$' || std::strchr(field, '.') != nullptr) return;
    std::size_t slot = 0;
    while (slot < names_.size() && names_[slot] != field) ++slot;
    if (slot == names_.size()) return;
    if (NodeKind(member) == cJSON_Number) {
      comparisons.push_back({slot, static_cast<int>(QueryOperator::Eq), member->valuedouble});
      continue;
    }
    if (NodeKind(member) != cJSON_Object || member->child == nullptr) return;
    for (const cJSON* comparison = member->child; comparison != nullptr;
         comparison = comparison->next) {
      if (comparison->string == nullptr || NodeKind(comparison) != cJSON_Number) return;
      const QueryOperator op = QueryOperatorFromName(comparison->string);
      if (op != QueryOperator::Eq && op != QueryOperator::Ne && op != QueryOperator::Gt &&
          op != QueryOperator::Gte && op != QueryOperator::Lt && op != QueryOperator::Lte) {
        return;
      }
      comparisons.push_back({slot, static_cast<int>(op), comparison->valuedouble});
    }
  }
  number_comparisons_ = std::move(comparisons);
  numbers_only_ = true;
}

// kMatch or kNoMatch from the scanned values, or -2 when a value is neither a number nor
// missing.
int QueryPlan::EvaluateNumberComparisons() const {
  for (const NumberComparison& comparison : number_comparisons_) {
    const ScannedValue& value = values_[comparison.slot];
    if (value.begin == nullptr) return kNoMatch;
    if (*value.begin != '-' && (*value.begin < '0' || *value.begin > '9')) return -2;
    const double document = ReadNumber(value.begin, value.end);
    bool holds = false;
    switch (static_cast<QueryOperator>(comparison.op)) {
      case QueryOperator::Eq:
        holds = document == comparison.operand;
        break;
      case QueryOperator::Ne:
        holds = document != comparison.operand;
        break;
      case QueryOperator::Gt:
        holds = document > comparison.operand;
        break;
      case QueryOperator::Gte:
        holds = document >= comparison.operand;
        break;
      case QueryOperator::Lt:
        holds = document < comparison.operand;
        break;
      default:
        holds = document <= comparison.operand;
        break;
    }
    if (!holds) return kNoMatch;
  }
  return kMatch;
}

QueryPlan::~QueryPlan() { ReleaseSubtrees(); }

int QueryPlan::EvaluateSlowly(const char* document_text) const {
  return EvaluateDocument(query_, document_text);
}

void QueryPlan::ReleaseSubtrees() {
  for (cJSON* subtree : subtrees_) {
    subtree->string = nullptr;  // the plan's own name, not cJSON's to release
    subtree->next = nullptr;
    subtree->prev = nullptr;
    cJSON_Delete(subtree);
  }
  subtrees_.clear();
}

int QueryPlan::EvaluateWhole(const char* document_text) {
  ++slow_documents_;
  return EvaluateSlowly(document_text);
}

int QueryPlan::Evaluate(const char* document_text) {
  if (document_text == nullptr) return EvaluateWhole(document_text);
  return Evaluate(document_text, document_text + std::strlen(document_text) + 1);
}

int QueryPlan::Evaluate(const char* document_text, const char* readable_end) {
  if (always_slow_ || document_text == nullptr) return EvaluateWhole(document_text);
  for (ScannedValue& value : values_) value = ScannedValue{};
  bool root_is_object = false;
  if (ScanDocument(document_text, readable_end, names_, sieve_, values_.data(), &root_is_object) !=
      ScanOutcome::kParsed) {
    return EvaluateWhole(document_text);
  }
  if (numbers_only_ && root_is_object) {
    const int decided = EvaluateNumberComparisons();
    if (decided != -2) return decided;
  }

  // The stand-in root: an object of the named members found, or, for a root of another kind,
  // an empty array (a document without fields).
  cJSON root{};
  root.type = root_is_object ? cJSON_Object : cJSON_Array;
  std::size_t string_bytes = 0;
  for (const ScannedValue& value : values_) {
    if (value.begin != nullptr && *value.begin == '"' && !value.escaped) {
      string_bytes += static_cast<std::size_t>(value.end - value.begin);
    }
  }
  if (strings_.size() < string_bytes) strings_.resize(string_bytes);
  char* string_space = strings_.data();
  cJSON* last = nullptr;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const ScannedValue& value = values_[i];
    if (value.begin == nullptr) continue;
    cJSON* node = &nodes_[i];
    *node = cJSON{};
    switch (*value.begin) {
      case 'n':
        node->type = cJSON_NULL;
        break;
      case 't':
        node->type = cJSON_True;
        node->valueint = 1;
        break;
      case 'f':
        node->type = cJSON_False;
        break;
      case '"':
        if (!value.escaped) {
          // Without escapes cJSON's string is the bytes between the quotes.
          const std::size_t length = static_cast<std::size_t>(value.end - value.begin) - 2;
          std::memcpy(string_space, value.begin + 1, length);
          string_space[length] = '\0';
          node->type = cJSON_String;
          node->valuestring = string_space;
          string_space += length + 1;
          break;
        }
        [[fallthrough]];
      case '[':
      case '{':
        node = cJSON_ParseWithOpts(value.begin, nullptr, 0);
        if (node == nullptr) {
          ReleaseSubtrees();
          return EvaluateWhole(document_text);
        }
        subtrees_.push_back(node);
        break;
      default:
        SetNumber(node, value.begin, value.end);
        break;
    }
    node->string = const_cast<char*>(names_[i].c_str());
    node->type |= cJSON_StringIsConst;
    node->prev = last;
    node->next = nullptr;
    if (last == nullptr) {
      root.child = node;
    } else {
      last->next = node;
    }
    last = node;
  }
  const int result = EvaluateParsedDocument(query_, &root);
  ReleaseSubtrees();
  return result;
}

}  // namespace dovek::query
