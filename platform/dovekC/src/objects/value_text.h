// Texts of enumeration values and status codes.
//
// Every text handed out lives for the rest of the process: the known ones are string literals,
// and the texts made for unknown values are kept in a store that is never freed.
#ifndef DOVEK_ENGINE_VALUE_TEXT_H
#define DOVEK_ENGINE_VALUE_TEXT_H

#include <cstddef>
#include <cstdint>

namespace dovek::engine {

struct ValueText {
  int32_t value;
  const char* text;
};

// "unknown <what> <value>", made once per pair and kept. Thread-safe. So that a caller cannot
// grow the store without bound, past kMaximumUnknownTexts distinct texts the answer is a fixed
// "unknown <what>" text without the number.
const char* UnknownValueText(const char* what, int32_t value);
constexpr size_t kMaximumUnknownTexts = 4096;

// The table's text for `value`, or UnknownValueText(what, value).
template <size_t N>
const char* TextOf(const ValueText (&table)[N], const char* what, int32_t value) {
  for (const ValueText& entry : table) {
    if (entry.value == value) return entry.text;
  }
  return UnknownValueText(what, value);
}

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_VALUE_TEXT_H
