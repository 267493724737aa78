// What the query fuzz targets share: the layout of an input (the query text, a NUL byte and the
// document text; without a NUL byte one text serves as both) and the flag that discards the
// target's standard error stream, where every query error writes its message.
#ifndef DOVEK_FUZZ_QUERY_INPUT_H_
#define DOVEK_FUZZ_QUERY_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace dovek::fuzz {

// Adds -close_fd_mask=2 to libFuzzer's flags unless a -close_fd_mask is given.
inline void DiscardStandardErrorUnlessAsked(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-close_fd_mask=", 15) == 0) return;
  }
  static char kCloseStandardError[] = "-close_fd_mask=2";
  char** extended = new char*[static_cast<std::size_t>(*argc) + 2];
  for (int i = 0; i < *argc; ++i) extended[i] = (*argv)[i];
  extended[*argc] = kCloseStandardError;
  extended[*argc + 1] = nullptr;
  *argv = extended;  // lives for the whole run
  ++*argc;
}

// Calls run(query_text, document_text) for the input, and once more with the roles swapped
// when the input holds two texts.
template <typename Run>
void ForQueryAndDocument(const uint8_t* data, std::size_t size, Run run) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t separator = input.find('\0');
  if (separator == std::string::npos) {
    run(input, input);
    return;
  }
  const std::string query_text = input.substr(0, separator);
  const std::string document_text = input.substr(separator + 1);
  run(query_text, document_text);
  run(document_text, query_text);
}

}  // namespace dovek::fuzz

#endif  // DOVEK_FUZZ_QUERY_INPUT_H_
