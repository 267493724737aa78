// Checks and shapes of the JSON texts the tool reads and prints.
#ifndef DOVEK_TOOLS_DOVEK_JSON_TEXT_H_
#define DOVEK_TOOLS_DOVEK_JSON_TEXT_H_

#include <string>

namespace dovek::tool {

// True when `text` is exactly one JSON value, surrounded by nothing but white space. Otherwise
// `why` says what is wrong, so that it reads after "the document is": "empty, not a JSON
// value" or "not valid JSON at character 12 (near ...)".
bool IsSingleJsonValue(const std::string& text, std::string* why);

// True when `text` is one JSON value (as above) that the store accepts: it reads back, and
// queries, only texts of at most 61439 bytes (61440 with the terminating zero byte) and refuses
// longer ones; the tool refuses them first, so that it can say why.
bool IsStorableDocument(const std::string& text, std::string* why);
// The length rule alone, for a text already known to be valid.
bool FitsTheStore(const std::string& text, std::string* why);

// The same value on one line: white space outside strings removed, everything else (numbers,
// escapes) kept byte for byte. Texts that still hold a line break inside a string (cJSON
// accepts raw control characters there) are printed anew by cJSON with those escaped.
std::string OnOneLine(const std::string& text);

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_JSON_TEXT_H_
