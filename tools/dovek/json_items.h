// Splits the stream of an import file into the documents it holds, each with the line it starts
// on, so that a bad document can be reported by line and skipped without losing the others.
// The input is read in chunks: memory holds the first megabyte (to tell the layout) and then
// only the document at hand, whatever the size of the file.
//
// The layouts, told apart from the first value of the input:
//   - a JSON array: every element is a document;
//   - an object whose only member is an array (as the iso-codes files are): every element of
//     that array is a document;
//   - JSON Lines: the first value ends on its own line and more follows; every line that is not
//     blank is a document;
//   - concatenated values (what `jq .` prints): values one after the other, each of them a
//     document, however they are spread over lines; a single object is the case of one value.
// The splitter only finds where each document begins and ends (strings, escapes and nesting);
// whether a document is valid JSON is left to the caller.
#ifndef DOVEK_TOOLS_DOVEK_JSON_ITEMS_H_
#define DOVEK_TOOLS_DOVEK_JSON_ITEMS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace dovek::tool {

// The bytes of a stream read so far and not yet consumed, refilled in chunks.
class InputStream {
 public:
  // `file` stays open and owned by the caller.
  explicit InputStream(std::FILE* file);

  std::string_view data() const;
  // Appends at least one more chunk to data(); false at the end of the input or on a read
  // error (then failed() is true).
  bool ReadMore();
  // Reads until data() holds at least `size` bytes or the input ends.
  void ReadAtLeast(size_t size);
  // Drops the first `count` bytes of data(), counting the line breaks among them.
  void Consume(size_t count);

  bool at_end() const { return at_end_; }
  bool failed() const { return failed_; }
  int64_t line() const { return line_; }           // 1-based line of data()[0]
  uint64_t consumed() const { return consumed_; }  // bytes consumed since the start

 private:
  std::FILE* file_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
  int64_t line_ = 1;
  uint64_t consumed_ = 0;
};

enum class InputLayout { kJsonLines, kArray, kObjectWithArray, kValues };

struct JsonItem {
  std::string_view text;  // valid until the next call of Next
  int64_t line = 0;       // 1-based line of the item's first character
  // The item was longer than the reader holds (kLongestItem): text is its beginning only,
  // and the rest has been skipped.
  bool cut = false;
};

class JsonItemReader {
 public:
  // No item may be longer than this: the store keeps far shorter documents, and the bound keeps
  // the reader's memory flat when a line never ends or a bracket never closes.
  static constexpr size_t kLongestItem = 4 << 20;

  // Reads the start of `input` to tell its layout.
  explicit JsonItemReader(InputStream& input);

  InputLayout layout() const { return layout_; }

  // Sets `item` to the next document and returns true; false at the end of the input or when
  // the layout is broken beyond the point where documents can be told apart (then error()
  // says why and error_line() where).
  bool Next(JsonItem* item);

  const std::string& error() const { return error_; }
  int64_t error_line() const { return error_line_; }

 private:
  bool NextLine(JsonItem* item);
  bool NextValue(JsonItem* item);
  bool NextElement(JsonItem* item);
  // Finds the end of the value at data()[0], reading more as needed; false after Fail.
  bool TakeValue(JsonItem* item, const char* unended);
  bool Fail(const std::string& message);
  // Skips white space, reading more as needed; false when the input ends first.
  bool SkipSpace();

  InputStream& input_;
  InputLayout layout_ = InputLayout::kJsonLines;
  size_t pending_ = 0;  // bytes of the item handed out last, consumed at the next call
  bool first_element_ = true;
  bool cut_line_ = false;  // the rest of a line that was cut is still to be dropped
  bool done_ = false;
  std::string error_;
  int64_t error_line_ = 0;
};

// Where the JSON value that starts at `start` ends, found by its structure alone.
enum class ValueEnd { kFound, kUnclosed, kMismatched };
ValueEnd FindValueEnd(std::string_view text, size_t start, size_t* end);

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_JSON_ITEMS_H_
