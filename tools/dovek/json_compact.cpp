/*
 * Checks JSON text and copies it without the white space between tokens, in a single forward pass.
 * CompactJson sizes the output for the worst case, lets a Compactor advance a read and a write
 * pointer together, then trims the string to what was written. Run drives the grammar with an
 * explicit stack of closing brackets instead of recursion, and hands strings, numbers and literals
 * to helpers that copy their bytes unchanged. The two Find functions are separate scans that
 * locate an encoding or a depth problem by offset.
 */
#include "json_compact.h"

#include <cstdint>
#include <cstring>

namespace dovek::tool {
namespace {

// Longer numbers are left to the parser, whose reading of them this pass does not model.
constexpr size_t kLongestNumber = 63;

bool IsSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the UTF-8 sequence at p (before end), or 0 when it is not valid there.
size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  // C0 and C1 could only start overlong two-byte forms and F5 and above would exceed U+10FFFF, so
  // neither is a lead byte here. The narrowed second-byte ranges do the same for longer forms: E0
  // 80 80 fails because 80 is below A0, and F4 90 fails because 90 is above 8F.
  const unsigned char c = p[0];
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // This must come before p[1] is read: a sequence cut off by the end of the text counts as
  // invalid.
  if (static_cast<size_t>(end - p) < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Nothing checks the room left at out_. That holds because each byte written stands for at least
// one byte consumed, so a buffer as long as the text suffices; a change that writes more than it
// reads would break this.
class Compactor {
 public:
  Compactor(std::string_view text, char* out)
      : begin_(reinterpret_cast<const unsigned char*>(text.data())),
        p_(begin_),
        end_(begin_ + text.size()),
        out_(out) {}

  CompactResult Run();
  size_t written(const char* start) const { return static_cast<size_t>(out_ - start); }

 private:
  // The offset is wherever p_ stands, so a helper that fails must leave p_ at the place to report.
  CompactResult Fault(CompactFault fault) const {
    return CompactResult{fault, static_cast<size_t>(p_ - begin_)};
  }
  void SkipSpace() {
    while (p_ < end_ && IsSpace(*p_)) ++p_;
  }
  bool Expect(unsigned char c) {
    if (p_ >= end_ || *p_ != c) return false;
    *out_++ = static_cast<char>(c);
    ++p_;
    return true;
  }
  CompactFault String();
  bool Number();
  bool Literal(const char* word, size_t length);

  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  char* out_;
};

// Copies the string through its closing quote, taking plain ASCII in runs and stopping only at
// bytes that need a decision. Escapes are checked but not decoded. On a bad escape or sequence p_
// still points at its first byte, which becomes the reported offset.
CompactFault Compactor::String() {
  // p_ is at the opening quote.
  *out_++ = '"';
  ++p_;
  while (true) {
    const unsigned char* run = p_;
    while (p_ < end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
    std::memcpy(out_, run, static_cast<size_t>(p_ - run));
    out_ += p_ - run;
    if (p_ >= end_) return CompactFault::kOther;
    const unsigned char c = *p_;
    if (c == '"') {
      *out_++ = '"';
      ++p_;
      return CompactFault::kNone;
    }
    if (c < 0x20) return CompactFault::kOther;
    if (c >= 0x80) {
      const size_t length = Utf8SequenceLength(p_, end_);
      if (length == 0) return CompactFault::kInvalidUtf8;
      std::memcpy(out_, p_, length);
      out_ += length;
      p_ += length;
      continue;
    }
    // A backslash.
    if (end_ - p_ < 2) return CompactFault::kOther;
    const unsigned char escaped = p_[1];
    if (escaped != 'u') {
      // strchr also matches the terminating zero of its list, so a zero byte after the backslash
      // has to be refused separately.
      if (std::strchr("\"\\/bfnrt", escaped) == nullptr || escaped == '\0') {
        return CompactFault::kOther;
      }
      *out_++ = '\\';
      *out_++ = static_cast<char>(escaped);
      p_ += 2;
      continue;
    }
    // \uXXXX, and for a high surrogate the low one that must follow it.
    uint32_t code = 0;
    if (end_ - p_ < 6) return CompactFault::kOther;
    for (int i = 2; i < 6; ++i) {
      const int digit = HexValue(p_[i]);
      if (digit < 0) return CompactFault::kOther;
      code = code * 16 + static_cast<uint32_t>(digit);
    }
    size_t length = 6;
    if (code >= 0xDC00 && code <= 0xDFFF) return CompactFault::kOther;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (end_ - p_ < 12 || p_[6] != '\\' || p_[7] != 'u') return CompactFault::kOther;
      uint32_t low = 0;
      for (int i = 8; i < 12; ++i) {
        const int digit = HexValue(p_[i]);
        if (digit < 0) return CompactFault::kOther;
        low = low * 16 + static_cast<uint32_t>(digit);
      }
      if (low < 0xDC00 || low > 0xDFFF) return CompactFault::kOther;
      length = 12;
    }
    std::memcpy(out_, p_, length);
    out_ += length;
    p_ += length;
  }
}

// Run calls this only with '-' or a digit at p_, so the first read is in bounds. The text is
// copied only after all checks, so a refused number leaves nothing in the output, and an accepted
// one keeps its spelling, such as 1.50E+3.
bool Compactor::Number() {
  const unsigned char* start = p_;
  if (*p_ == '-') ++p_;
  if (p_ >= end_) return false;
  if (*p_ == '0') {
    ++p_;
  } else if (IsDigit(*p_)) {
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  } else {
    return false;
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ >= end_ || !IsDigit(*p_)) return false;
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ >= end_ || !IsDigit(*p_)) return false;
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  // A digit right after a leading zero ("012") is no JSON number.
  if (p_ < end_ && IsDigit(*p_)) return false;
  const size_t length = static_cast<size_t>(p_ - start);
  if (length > kLongestNumber) return false;
  std::memcpy(out_, start, length);
  out_ += length;
  return true;
}

bool Compactor::Literal(const char* word, size_t length) {
  if (static_cast<size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) return false;
  std::memcpy(out_, word, length);
  out_ += length;
  p_ += length;
  return true;
}

// Each round of the outer loop reads one value, then moves to where the next one starts. For {"a"
// : [1, 2]} the stack grows to "}]", the values 1 and 2 are read at depth 2, both closers are
// popped, and {"a":[1,2]} is written.
CompactResult Compactor::Run() {
  // The closing brackets of the open containers; the deepest one last.
  char closers[kDeepestNesting];
  int depth = 0;
  SkipSpace();
  while (true) {
    // A value is expected at p_.
    if (p_ >= end_) return Fault(CompactFault::kOther);
    const unsigned char c = *p_;
    // Set while a container has just been opened and is not empty: its first member or element
    // follows directly, so the comma handling below must be skipped.
    bool opened = false;
    if (c == '{' || c == '[') {
      // Tested before the push, since closers has room for exactly kDeepestNesting entries.
      if (depth == kDeepestNesting) return Fault(CompactFault::kTooDeep);
      closers[depth++] = c == '{' ? '}' : ']';
      *out_++ = static_cast<char>(c);
      ++p_;
      SkipSpace();
      opened = true;
      // An empty container is closed here and then counts as a finished value. After a comma no
      // closer is accepted, which is why [1,] is refused.
      if (p_ < end_ && *p_ == static_cast<unsigned char>(closers[depth - 1])) {
        *out_++ = closers[--depth];
        ++p_;
        opened = false;
      }
    } else if (c == '"') {
      const CompactFault fault = String();
      if (fault != CompactFault::kNone) return Fault(fault);
    } else if (c == 't') {
      if (!Literal("true", 4)) return Fault(CompactFault::kOther);
    } else if (c == 'f') {
      if (!Literal("false", 5)) return Fault(CompactFault::kOther);
    } else if (c == 'n') {
      if (!Literal("null", 4)) return Fault(CompactFault::kOther);
    } else if (c == '-' || IsDigit(c)) {
      if (!Number()) return Fault(CompactFault::kOther);
    } else {
      return Fault(c >= 0x80 && Utf8SequenceLength(p_, end_) == 0 ? CompactFault::kInvalidUtf8
                                                                  : CompactFault::kOther);
    }
    // After a value: close containers, or go on to the next member or element.
    if (!opened) {
      while (true) {
        SkipSpace();
        if (depth == 0) {
          if (p_ != end_) return Fault(CompactFault::kOther);
          return CompactResult{};
        }
        if (p_ < end_ && *p_ == static_cast<unsigned char>(closers[depth - 1])) {
          *out_++ = closers[--depth];
          ++p_;
          continue;
        }
        if (!Expect(',')) return Fault(CompactFault::kOther);
        SkipSpace();
        break;
      }
    }
    // In an object a member name and its colon come before the value.
    if (closers[depth - 1] == '}') {
      if (p_ >= end_ || *p_ != '"') return Fault(CompactFault::kOther);
      const CompactFault fault = String();
      if (fault != CompactFault::kNone) return Fault(fault);
      SkipSpace();
      if (!Expect(':')) return Fault(CompactFault::kOther);
      SkipSpace();
    }
  }
}

}  // namespace

// The compactor writes through a raw pointer into `out`, so the string must not be resized while
// it runs, and `text` must not view the contents of `out`, which the first resize may move.
CompactResult CompactJson(std::string_view text, std::string* out) {
  const size_t start = out->size();
  out->resize(start + text.size());
  Compactor compactor(text, out->data() + start);
  const CompactResult result = compactor.Run();
  out->resize(start + compactor.written(out->data() + start));
  return result;
}

// Returns where the bad sequence starts, not the byte that spoils it: for 'a', E2, 28 the result
// is 1.
size_t FindInvalidUtf8(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = begin + text.size();
  for (const unsigned char* p = begin; p < end;) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const size_t length = Utf8SequenceLength(p, end);
    if (length == 0) return static_cast<size_t>(p - begin);
    p += length;
  }
  return std::string_view::npos;
}

// Tracks only strings and bracket depth; it neither checks the grammar nor matches the kinds of
// brackets.
size_t FindTooDeepNesting(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kDeepestNesting) return i;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return std::string_view::npos;
}

}  // namespace dovek::tool
