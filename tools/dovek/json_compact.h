// One pass over a document text that checks it and writes it on one line, which is what makes
// an import fast: no tree is built, and nothing is read twice.
//
// The pass accepts the strict JSON grammar, in valid UTF-8, nested at most kDeepestNesting
// levels, with numbers of at most 63 characters. Everything it accepts, the store's parser
// reads as the same value. A text it refuses for another reason than its encoding or its depth
// may still be one the parser accepts (a number with a leading zero or of many digits, a raw
// control character in a string, a lone surrogate escape): the caller then asks the parser.
#ifndef DOVEK_TOOLS_DOVEK_JSON_COMPACT_H_
#define DOVEK_TOOLS_DOVEK_JSON_COMPACT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace dovek::tool {

// The parser refuses deeper texts.
constexpr int kDeepestNesting = 1000;

enum class CompactFault { kNone, kInvalidUtf8, kTooDeep, kOther };

struct CompactResult {
  CompactFault fault = CompactFault::kNone;
  size_t offset = 0;  // of the byte at fault
};

// Appends `text` without white space outside strings to `out` when it is one JSON value as
// above, surrounded by nothing but white space. On a fault `out` holds a part of it.
CompactResult CompactJson(std::string_view text, std::string* out);

// The offset of the first byte of `text` that is not part of valid UTF-8, or npos.
size_t FindInvalidUtf8(std::string_view text);

// The offset of the bracket that opens level kDeepestNesting + 1 outside strings, or npos.
size_t FindTooDeepNesting(std::string_view text);

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_JSON_COMPACT_H_
