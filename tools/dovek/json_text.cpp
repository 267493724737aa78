/*
 * Validates and reshapes JSON text through cJSON, freeing each tree and printed buffer before
 * returning. The storable check tests the length first and parses only a text that passes, so at
 * most one of the two tests writes `why`.
 */
#include "json_text.h"

#include <dovek.h>

#include <cstdlib>
#include <vector>

namespace dovek::tool {

bool IsSingleJsonValue(const std::string& text, std::string* why) {
  const char* end = nullptr;
  // The flag makes anything but white space after the value an error, so `{} x` fails.
  cJSON* tree = cJSON_ParseWithOpts(text.c_str(), &end, /*require_null_terminated=*/1);
  if (tree != nullptr) {
    cJSON_Delete(tree);
    return true;
  }
  // cJSON points at the place where it gave up; without one, the whole text is at fault.
  size_t at = end != nullptr && end >= text.c_str() && end <= text.c_str() + text.size()
                  ? static_cast<size_t>(end - text.c_str())
                  : 0;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    *why = "empty, not a JSON value";
    return false;
  }
  // `at` is at most the text's size, so substr cannot throw; at the size itself the excerpt is
  // empty and the message omits it.
  std::string near = text.substr(at, 20);
  for (char& c : near) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  *why = "not valid JSON at character " + std::to_string(at + 1);
  if (!near.empty()) *why += " (near \"" + near + "\")";
  return false;
}

bool FitsTheStore(const std::string& text, std::string* why) {
  constexpr size_t kLongestReadable = DOVEK_MAXIMUM_RECORD_LENGTH - 1;
  if (text.size() <= kLongestReadable) return true;
  *why = "too long: " + std::to_string(text.size()) + " bytes, and the store reads back " +
         "documents of at most " + std::to_string(kLongestReadable) + " bytes";
  return false;
}

bool IsStorableDocument(const std::string& text, std::string* why) {
  return FitsTheStore(text, why) && IsSingleJsonValue(text, why);
}

std::string OnOneLine(const std::string& text) {
  // cJSON_Minify rewrites a zero-terminated buffer in place, hence the copy.
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  cJSON_Minify(copy.data());
  std::string line(copy.data());
  if (line.find('\n') == std::string::npos && line.find('\r') == std::string::npos) return line;
  // Parsing turns numbers into doubles, so they may be respelled here: 1.0 comes out as 1.
  cJSON* tree = cJSON_Parse(text.c_str());
  if (tree == nullptr) return line;
  char* printed = cJSON_PrintUnformatted(tree);
  cJSON_Delete(tree);
  if (printed == nullptr) return line;
  std::string result(printed);
  cJSON_free(printed);
  return result;
}

}  // namespace dovek::tool
