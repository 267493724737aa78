#include "json_items.h"

#include <string>

namespace dovek::tool {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsDelimiter(char c) {
  return IsSpace(c) || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}';
}

// One past the closing quote of the string whose opening quote is at `start`, or npos.
size_t FindStringEnd(std::string_view text, size_t start) {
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

bool OnlySpaceFrom(std::string_view text, size_t position) {
  return SkipSpaceFrom(text, position) == text.size();
}

bool ContainsLineBreak(std::string_view text, size_t from, size_t to) {
  return text.substr(from, to - from).find('\n') != std::string_view::npos;
}

}  // namespace

size_t FindValueEnd(std::string_view text, size_t start) {
  if (start >= text.size()) return std::string_view::npos;
  char first = text[start];
  if (first == '"') return FindStringEnd(text, start);
  if (first != '{' && first != '[') {
    size_t i = start;
    while (i < text.size() && !IsDelimiter(text[i])) ++i;
    return i == start ? start + 1 : i;  // a stray delimiter is a value of one bad character
  }
  std::string closers(1, first == '{' ? '}' : ']');
  for (size_t i = start + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      i = FindStringEnd(text, i);
      if (i == std::string_view::npos) return i;
      --i;
    } else if (c == '{' || c == '[') {
      closers.push_back(c == '{' ? '}' : ']');
    } else if (c == '}' || c == ']') {
      if (closers.back() != c) return std::string_view::npos;
      closers.pop_back();
      if (closers.empty()) return i + 1;
    }
  }
  return std::string_view::npos;
}

JsonItemReader::JsonItemReader(std::string_view input) : input_(input) {
  if (input_.substr(0, 3) == "\xEF\xBB\xBF") position_ = 3;
  size_t start = SkipSpaceFrom(input_, position_);
  if (start >= input_.size()) return;  // empty: JSON Lines without a line
  char first = input_[start];
  if (first != '[' && first != '{') return;

  size_t end = FindValueEnd(input_, start);
  size_t array_start = first == '[' ? start : FindWrappedArray(input_, start);
  bool wraps = array_start != std::string_view::npos;
  if (end != std::string_view::npos) {
    // JSON Lines hold one value per line, so a first value that spans lines, or that is all
    // there is, is the container itself (or, for an object that is not a wrapper, the one
    // document of the file).
    bool alone = OnlySpaceFrom(input_, end);
    if (!alone && !ContainsLineBreak(input_, start, end)) return;
    if (first == '{') {
      size_t array_end = wraps ? FindValueEnd(input_, array_start) : std::string_view::npos;
      wraps = array_end != std::string_view::npos && SkipSpaceFrom(input_, array_end) == end - 1;
      if (!wraps) {
        if (alone) layout_ = InputLayout::kSingleValue;
        return;
      }
    }
  } else {
    // Broken somewhere: a file that opens its container on a line of its own is laid out as
    // one, and its bad element is reported where it is; anything else is read line by line.
    if (!wraps) return;
    bool opens_on_own_line =
        ContainsLineBreak(input_, start, array_start) ||
        ContainsLineBreak(input_, array_start, SkipSpaceFrom(input_, array_start + 1));
    if (first == '{' && !opens_on_own_line) return;
  }
  layout_ = first == '[' ? InputLayout::kArray : InputLayout::kObjectWithArray;
  MoveTo(array_start + 1);
}

bool JsonItemReader::Next(JsonItem* item) {
  if (done_) return false;
  bool found = false;
  switch (layout_) {
    case InputLayout::kJsonLines:
      found = NextLine(item);
      break;
    case InputLayout::kSingleValue:
      found = NextSingle(item);
      break;
    case InputLayout::kArray:
    case InputLayout::kObjectWithArray:
      found = NextElement(item);
      break;
  }
  if (!found) done_ = true;
  return found;
}

bool JsonItemReader::NextLine(JsonItem* item) {
  while (position_ < input_.size()) {
    size_t line_end = input_.find('\n', position_);
    if (line_end == std::string_view::npos) line_end = input_.size();
    std::string_view text = input_.substr(position_, line_end - position_);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    int64_t line = line_;
    MoveTo(line_end == input_.size() ? line_end : line_end + 1);
    if (OnlySpaceFrom(text, 0)) continue;
    item->text = text;
    item->line = line;
    return true;
  }
  return false;
}

bool JsonItemReader::NextSingle(JsonItem* item) {
  SkipSpace();
  if (position_ >= input_.size()) return false;
  item->text = input_.substr(position_, FindValueEnd(input_, position_) - position_);
  item->line = line_;
  MoveTo(input_.size());
  return true;
}

bool JsonItemReader::NextElement(JsonItem* item) {
  SkipSpace();
  if (position_ >= input_.size()) return Fail(position_, "the array is not closed");
  char c = input_[position_];
  if (!first_element_ && c == ',') {
    MoveTo(position_ + 1);
    SkipSpace();
    if (position_ >= input_.size()) return Fail(position_, "the array is not closed");
    c = input_[position_];
  } else if (!first_element_ && c != ']') {
    return Fail(position_, "expected ',' or ']' after the previous element");
  }
  if (c == ']') {
    MoveTo(position_ + 1);
    SkipSpace();
    if (layout_ == InputLayout::kObjectWithArray) {
      if (position_ >= input_.size() || input_[position_] != '}') {
        return Fail(position_, "expected '}' after the array");
      }
      MoveTo(position_ + 1);
      SkipSpace();
    }
    if (position_ < input_.size()) return Fail(position_, "unexpected text after the documents");
    return false;
  }
  size_t end = FindValueEnd(input_, position_);
  if (end == std::string_view::npos) {
    return Fail(position_, "this element does not end (a bracket or a string is not closed)");
  }
  first_element_ = false;
  item->text = input_.substr(position_, end - position_);
  item->line = line_;
  MoveTo(end);
  return true;
}

bool JsonItemReader::Fail(size_t at, const std::string& message) {
  MoveTo(at);
  error_ = message;
  error_line_ = line_;
  return false;
}

void JsonItemReader::SkipSpace() { MoveTo(SkipSpaceFrom(input_, position_)); }

void JsonItemReader::MoveTo(size_t position) {
  for (size_t i = position_; i < position && i < input_.size(); ++i) {
    if (input_[i] == '\n') ++line_;
  }
  position_ = position;
}

}  // namespace dovek::tool
