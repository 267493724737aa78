// Splits the text of an import file into the documents it holds, each with the line it starts
// on, so that a bad document can be reported by line and skipped without losing the others.
//
// Three layouts are recognised:
//   - a JSON array: every element is a document;
//   - an object whose only member is an array (as the iso-codes files are): every element of
//     that array is a document;
//   - any other object that fills the whole input (pretty-printed, say) is one document;
//   - anything else is JSON Lines: every line that is not blank is a document.
// The splitter only finds where each document begins and ends (strings, escapes and nesting);
// whether a document is valid JSON is left to the caller, which parses each one.
#ifndef DOVEK_TOOLS_DOVEK_JSON_ITEMS_H_
#define DOVEK_TOOLS_DOVEK_JSON_ITEMS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dovek::tool {

enum class InputLayout { kJsonLines, kArray, kObjectWithArray, kSingleValue };

struct JsonItem {
  std::string_view text;  // points into the reader's input
  int64_t line = 0;       // 1-based line of the item's first character
};

class JsonItemReader {
 public:
  // `input` must outlive the reader and the items it hands out.
  explicit JsonItemReader(std::string_view input);

  InputLayout layout() const { return layout_; }

  // Sets `item` to the next document and returns true; false at the end of the input or when
  // the layout is broken beyond the point where documents can be told apart (then error()
  // says why and error_line() where).
  bool Next(JsonItem* item);

  const std::string& error() const { return error_; }
  int64_t error_line() const { return error_line_; }

 private:
  bool NextLine(JsonItem* item);
  bool NextSingle(JsonItem* item);
  bool NextElement(JsonItem* item);
  bool Fail(size_t at, const std::string& message);
  void SkipSpace();
  void MoveTo(size_t position);

  std::string_view input_;
  InputLayout layout_ = InputLayout::kJsonLines;
  size_t position_ = 0;
  int64_t line_ = 1;  // line of position_
  bool first_element_ = true;
  bool done_ = false;
  std::string error_;
  int64_t error_line_ = 0;
};

// The end (one past the last character) of the JSON value that starts at `start`, found by
// its structure alone; std::string_view::npos when strings or brackets do not close.
size_t FindValueEnd(std::string_view text, size_t start);

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_JSON_ITEMS_H_
