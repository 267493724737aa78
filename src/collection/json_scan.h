// A validating scanner for JSON texts that accepts exactly what cJSON_Parse (the installed cJSON)
// accepts, and says where the values of a few named top-level members lie, without building
// anything. The query evaluator uses it to read each document once.
//
// The dialect, as the installed parser has it:
//  - every byte from 1 to 32 is white space; a UTF-8 byte order mark at the start is skipped
//    when the text has at least four bytes; the text ends at its first NUL byte;
//  - text after the root value is ignored;
//  - a number starts with '-' or a digit; of the longest run of the bytes 0-9 + - e E . that
//    follows, the part strtod reads is the number (so 020, 20. and -.5 parse, 1e400 is
//    infinity, and a run of any length is read); what strtod leaves of the run stays in the
//    text and must fit the grammar there;
//  - strings may hold raw control bytes and invalid UTF-8; a backslash hides the byte after it
//    when the end of the string is sought, and only then are the escapes decoded: b f n r t
//    " \ / and u with four bytes, where a byte that is no hexadecimal digit makes the whole
//    code 0, a low surrogate alone fails and a high one must be followed by \u and a low one;
//  - containers nest at most 1,000 deep;
//  - of duplicate member names the first counts (a concern of the caller).
#ifndef DOVEK_SRC_COLLECTION_JSON_SCAN_H_
#define DOVEK_SRC_COLLECTION_JSON_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dovek::query {

// Where the value of one wanted top-level member lies; `begin` is null when the document has
// no member of that name.
struct ScannedValue {
  const char* begin = nullptr;
  const char* end = nullptr;  // one past the value
  bool escaped = false;       // a string value with a backslash in it
};

enum class ScanOutcome {
  kParsed,     // cJSON would parse the text; `values` tell the wanted members' first values
  kMalformed,  // cJSON would not parse the text
  kUndecided,  // a top-level member name holds an escape: which name it is needs decoding
};

// Scans the NUL-terminated `text`. `names` are the wanted member names (distinct); `values` has
// one slot per name, cleared by the caller. `root_is_object` tells whether the root value is an
// object (only then has the document members).
ScanOutcome ScanDocument(const char* text, const std::vector<std::string>& names,
                         ScannedValue* values, bool* root_is_object);

// The same, for a caller that knows more bytes than the text's own may be read: every byte from
// `text` up to `readable_end` may be read, and a NUL byte lies before `readable_end`. The text
// still ends at its first NUL byte; what follows it is only read, never taken for the text, so
// the end need not be measured first.
ScanOutcome ScanDocument(const char* text, const char* readable_end,
                         const std::vector<std::string>& names, ScannedValue* values,
                         bool* root_is_object);

// The same, with the sieve of `names` made beforehand by NameSieve: a caller that scans many
// texts for the same names makes it once.
ScanOutcome ScanDocument(const char* text, const char* readable_end,
                         const std::vector<std::string>& names, uint64_t sieve,
                         ScannedValue* values, bool* root_is_object);
uint64_t NameSieve(const std::vector<std::string>& names);

// The end of the number at `p` (a '-' or a digit) as cJSON reads it, or null when it reads none.
const char* ScanNumber(const char* p);

}  // namespace dovek::query

#endif  // DOVEK_SRC_COLLECTION_JSON_SCAN_H_
