/*
 * Cuts a stream of JSON text into separate documents without parsing them. InputStream keeps a
 * sliding buffer of unread bytes and counts lines as they are consumed. The JsonItemReader
 * constructor looks at the start of the input, picks a layout and consumes up to the first
 * document or element; Next then dispatches on that layout. Items are views into the buffer, so
 * their bytes are consumed only at the following call of Next. FindValueEnd supplies the
 * boundaries by following strings and brackets alone.
 */
#include "json_items.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace dovek::tool {
namespace {

// Bytes read before the layout is decided, and the size of each later read.
constexpr size_t kLayoutWindow = 1 << 20;
constexpr size_t kChunk = 1 << 20;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsDelimiter(char c) {
  return IsSpace(c) || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}';
}

// One past the closing quote of the string whose opening quote is at `start`, or npos.
size_t FindStringEnd(std::string_view text, size_t start) {
  // The character after a backslash is skipped whatever it is, so an escaped quote does not end
  // the string.
  for (size_t i = start + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

size_t SkipSpaceFrom(std::string_view text, size_t position) {
  while (position < text.size() && IsSpace(text[position])) ++position;
  return position;
}

// The position of the '[' when `text` at `start` reads `{ "name" : [`, otherwise npos.
size_t FindWrappedArray(std::string_view text, size_t start) {
  // Only the first member is looked at. For { "x" : [1] } the name starts at 2 and ends before 5,
  // the colon is at 6 and the result is 8. A text that breaks off before the '[' gives npos as
  // well.
  size_t i = SkipSpaceFrom(text, start + 1);
  if (i >= text.size() || text[i] != '"') return std::string_view::npos;
  i = FindStringEnd(text, i);
  if (i == std::string_view::npos) return i;
  i = SkipSpaceFrom(text, i);
  if (i >= text.size() || text[i] != ':') return std::string_view::npos;
  i = SkipSpaceFrom(text, i + 1);
  if (i >= text.size() || text[i] != '[') return std::string_view::npos;
  return i;
}

bool ContainsLineBreak(std::string_view text, size_t from, size_t to) {
  return text.substr(from, to - from).find('\n') != std::string_view::npos;
}

bool StartsScalar(char c) { return c != '{' && c != '[' && c != '"'; }

}  // namespace

// `end` has a meaning only with kFound. kUnclosed says that the text ran out, so a caller may read
// more and try again, while kMismatched cannot be cured by more input.
ValueEnd FindValueEnd(std::string_view text, size_t start, size_t* end) {
  if (start >= text.size()) return ValueEnd::kUnclosed;
  const char first = text[start];
  if (first == '"') {
    *end = FindStringEnd(text, start);
    return *end == std::string_view::npos ? ValueEnd::kUnclosed : ValueEnd::kFound;
  }
  if (first != '{' && first != '[') {
    size_t i = start;
    while (i < text.size() && !IsDelimiter(text[i])) ++i;
    if (i == text.size()) return ValueEnd::kUnclosed;  // the token may go on
    *end = i == start ? start + 1 : i;  // a stray delimiter is a value of one bad character
    return ValueEnd::kFound;
  }
  // One expected closer for each open bracket, on the heap, so deep nesting costs memory and not
  // call stack.
  std::string closers(1, first == '{' ? '}' : ']');
  for (size_t i = start + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = FindStringEnd(text, i);
      if (i == std::string_view::npos) return ValueEnd::kUnclosed;
      // FindStringEnd returns one past the quote and the loop adds one more, so step back to avoid
      // missing the byte after the string.
      --i;
    } else if (c == '{' || c == '[') {
      closers.push_back(c == '{' ? '}' : ']');
    } else if (c == '}' || c == ']') {
      if (closers.back() != c) return ValueEnd::kMismatched;
      closers.pop_back();
      if (closers.empty()) {
        *end = i + 1;
        return ValueEnd::kFound;
      }
    }
  }
  return ValueEnd::kUnclosed;
}

InputStream::InputStream(std::FILE* file) : file_(file) {}

// The view points into buffer_, which ReadMore may shift or reallocate: fetch it again after each
// ReadMore or Consume.
std::string_view InputStream::data() const {
  return std::string_view(buffer_.data() + begin_, end_ - begin_);
}

bool InputStream::ReadMore() {
  if (at_end_) return false;
  // Moving the unread bytes to the front reuses the consumed room, so the buffer grows only when
  // the unread bytes themselves need it.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // Leaves room for at least one chunk. Doubling keeps the copying low for long items: a full
  // buffer of 1 MiB grows to 2 MiB, then to 4 MiB.
  if (buffer_.size() - end_ < kChunk) buffer_.resize(std::max(buffer_.size() * 2, end_ + kChunk));
  const size_t read = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  end_ += read;
  // A short read is not taken as the end; at_end_ is set only by a read that returns nothing.
  if (read == 0) {
    at_end_ = true;
    failed_ = std::ferror(file_) != 0;
    return false;
  }
  return true;
}

void InputStream::ReadAtLeast(size_t size) {
  while (end_ - begin_ < size && ReadMore()) {
  }
}

// `count` must not exceed the size of data(). Every consumed byte has to pass through here, or
// line() would drift.
void InputStream::Consume(size_t count) {
  const char* from = buffer_.data() + begin_;
  const char* to = from + count;
  while ((from = static_cast<const char*>(std::memchr(from, '\n', to - from))) != nullptr) {
    ++line_;
    ++from;
  }
  begin_ += count;
  consumed_ += count;
}

JsonItemReader::JsonItemReader(InputStream& input) : input_(input) {
  input_.ReadAtLeast(kLayoutWindow);
  // A UTF-8 byte order mark would otherwise become part of the first document.
  if (input_.data().substr(0, 3) == "\xEF\xBB\xBF") input_.Consume(3);
  std::string_view view = input_.data();
  const size_t start = SkipSpaceFrom(view, 0);
  if (start >= view.size()) return;  // empty: JSON Lines without a line
  const char first = view[start];
  if (first != '[' && first != '{') return;

  // `start`, `end` and `array_start` are offsets from data()[0]. They stay valid across ReadMore,
  // which keeps the unread bytes in order, but not across Consume.
  size_t end = 0;
  const ValueEnd found = FindValueEnd(view, start, &end);
  size_t array_start = first == '[' ? start : FindWrappedArray(view, start);
  bool wraps = array_start != std::string_view::npos;
  if (found == ValueEnd::kFound) {
    // JSON Lines hold one value per line, so a first value that spans lines, or that is all
    // there is, is the container itself, or the first of a series of values.
    while (SkipSpaceFrom(view, end) == view.size() && input_.ReadMore()) view = input_.data();
    const bool alone = SkipSpaceFrom(view, end) == view.size();
    // For {"a":1} and {"a":2} on two lines, the first value has no line break and more follows, so
    // the default layout, JSON Lines, stays.
    if (!alone && !ContainsLineBreak(view, start, end)) return;
    if (first == '{') {
      size_t array_end = 0;
      // The array must be the only member, so nothing but white space may stand between its end
      // and the closing brace. In {"x":[1,2]} array_end is 10 and end is 11, which fits; with a
      // second member a comma follows the array and the object is itself the document.
      wraps = alone && wraps && FindValueEnd(view, array_start, &array_end) == ValueEnd::kFound &&
              SkipSpaceFrom(view, array_end) == end - 1;
      if (!wraps) {
        layout_ = InputLayout::kValues;
        input_.Consume(start);
        return;
      }
    }
  } else if (found == ValueEnd::kUnclosed && !input_.at_end()) {
    // Longer than the window, so no single document: a container, or values to refuse.
    if (!wraps) {
      layout_ = InputLayout::kValues;
      input_.Consume(start);
      return;
    }
  } else {
    // Broken somewhere: a file that opens its container on a line of its own is laid out as
    // one, and its bad element is reported where it is; anything else is read line by line.
    if (!wraps) return;
    const bool opens_on_own_line =
        ContainsLineBreak(view, start, array_start) ||
        ContainsLineBreak(view, array_start, SkipSpaceFrom(view, array_start + 1));
    if (first == '{' && !opens_on_own_line) return;
  }
  layout_ = first == '[' ? InputLayout::kArray : InputLayout::kObjectWithArray;
  // Consumes the '[' too, so NextElement starts inside the array.
  input_.Consume(array_start + 1);
}

bool JsonItemReader::Next(JsonItem* item) {
  if (done_) return false;
  // The previous item's view had to survive until now, so its bytes are dropped only here.
  input_.Consume(pending_);
  pending_ = 0;
  item->cut = false;
  bool found = false;
  switch (layout_) {
    case InputLayout::kJsonLines:
      found = NextLine(item);
      break;
    case InputLayout::kValues:
      found = NextValue(item);
      break;
    case InputLayout::kArray:
    case InputLayout::kObjectWithArray:
      found = NextElement(item);
      break;
  }
  // The end is final: after it or an error, later calls return false without touching the input.
  if (!found) done_ = true;
  return found;
}

bool JsonItemReader::NextLine(JsonItem* item) {
  while (true) {
    std::string_view view = input_.data();
    const size_t line_end = view.find('\n');
    // Drops the remainder of a cut line piece by piece, emptying the buffer before each read so
    // that it does not grow with the line.
    if (cut_line_) {
      if (line_end == std::string_view::npos) {
        input_.Consume(view.size());
        if (!input_.ReadMore()) return false;
        continue;
      }
      cut_line_ = false;
      input_.Consume(line_end + 1);
      continue;
    }
    if (line_end == std::string_view::npos && view.size() < kLongestItem && input_.ReadMore()) {
      continue;
    }
    if (view.empty()) return false;
    if (line_end == std::string_view::npos && view.size() >= kLongestItem) {
      // A line too long to hold: hand out its beginning and drop the rest up to its end.
      item->text = view.substr(0, kLongestItem);
      item->line = input_.line();
      item->cut = true;
      cut_line_ = true;
      pending_ = kLongestItem;
      return true;
    }
    const size_t next = line_end == std::string_view::npos ? view.size() : line_end + 1;
    std::string_view text = view.substr(0, next - (line_end == std::string_view::npos ? 0 : 1));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // Blank lines are not handed out but still consumed, which keeps the line numbers right.
    if (SkipSpaceFrom(text, 0) == text.size()) {
      input_.Consume(next);
      continue;
    }
    item->text = text;
    item->line = input_.line();
    pending_ = next;
    return true;
  }
}

bool JsonItemReader::NextValue(JsonItem* item) {
  if (!SkipSpace()) return false;
  return TakeValue(item, "this value does not end (a bracket or a string is not closed)");
}

// The opening '[' is already consumed. For [1,2] the first call takes 1, the second consumes the
// comma and takes 2, and the third meets ']' and returns false with no error set.
bool JsonItemReader::NextElement(JsonItem* item) {
  if (!SkipSpace()) return Fail("the array is not closed");
  char c = input_.data()[0];
  if (!first_element_ && c == ',') {
    input_.Consume(1);
    if (!SkipSpace()) return Fail("the array is not closed");
    c = input_.data()[0];
  } else if (!first_element_ && c != ']') {
    return Fail("expected ',' or ']' after the previous element");
  }
  if (c == ']') {
    input_.Consume(1);
    if (layout_ == InputLayout::kObjectWithArray) {
      if (!SkipSpace() || input_.data()[0] != '}') return Fail("expected '}' after the array");
      input_.Consume(1);
    }
    if (SkipSpace()) return Fail("unexpected text after the documents");
    return false;
  }
  first_element_ = false;
  return TakeValue(item, "this element does not end (a bracket or a string is not closed)");
}

// Expects data() to start with a character that is not white space, as SkipSpace leaves it. After
// each refill the value is scanned again from its first byte, up to the kLongestItem bound.
bool JsonItemReader::TakeValue(JsonItem* item, const char* unended) {
  while (true) {
    const std::string_view view = input_.data();
    size_t end = 0;
    ValueEnd found = FindValueEnd(view, 0, &end);
    if (found == ValueEnd::kUnclosed && view.size() < kLongestItem && input_.ReadMore()) continue;
    // FindValueEnd cannot tell whether a token such as 42 goes on when the text stops there; at
    // the end of the input it is complete.
    if (found == ValueEnd::kUnclosed && input_.at_end() && StartsScalar(view[0])) {
      found = ValueEnd::kFound;  // a bare token at the very end of the input
      end = view.size();
    }
    if (found != ValueEnd::kFound) return Fail(unended);
    item->text = view.substr(0, end);
    item->line = input_.line();
    pending_ = end;
    return true;
  }
}

// The line is that of the first unconsumed byte, so a value that does not end is reported where it
// starts. Always returns false, for callers to pass on.
bool JsonItemReader::Fail(const std::string& message) {
  error_ = message;
  error_line_ = input_.line();
  return false;
}

bool JsonItemReader::SkipSpace() {
  while (true) {
    const std::string_view view = input_.data();
    const size_t start = SkipSpaceFrom(view, 0);
    // Consumed before reading on, so long stretches of white space do not pile up in the buffer.
    input_.Consume(start);
    if (start < view.size()) return true;
    if (!input_.ReadMore()) return false;
  }
}

}  // namespace dovek::tool
