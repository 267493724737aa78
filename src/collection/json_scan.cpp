// The validating scanner; the dialect it follows is described in json_scan.h.
//
// Invariants:
//  1. Every function here returns null (or kMalformed) exactly when cJSON_Parse would fail on
//     the same bytes, and otherwise the position cJSON's parser would be at afterwards.
//  2. Nothing is allocated and no value is converted: the scanner only moves through the text,
//     and stops at its first NUL byte wherever it meets one. `end` bounds what may be read
//     (the text's NUL byte lies before it), so that strings can be searched sixteen or eight
//     bytes at a time before it; no byte at or after `end` is read.
#include "json_scan.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dovek::query {
namespace {

// The parser's nesting limit: a container opened at this depth fails.
constexpr int kNestingLimit = 1000;

inline bool IsSpace(unsigned char c) { return c - 1u < 32u; }  // 1 to 32

// The bytes a string's first pass stops at: its end, an escape, the end of the text.
struct StringStops {
  bool stop[256] = {};
  constexpr StringStops() {
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
    stop[0] = true;
  }
};
constexpr StringStops kStringStops;
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline const char* SkipSpace(const char* p) {
  while (IsSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The parser's four-byte hexadecimal reader: any byte that is not a digit makes the code 0.
unsigned ReadHex4(const char* p) {
  unsigned code = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return 0;
    }
    code = (code << 4) | digit;
  }
  return code;
}

// The second pass over a string's bytes [p, end) (end is its closing quote): the escapes as the
// parser decodes them, which may step over bytes differently from the first pass.
bool EscapesDecode(const char* p, const char* end) {
  while (p < end) {
    if (*p != '\\') {
      ++p;
      continue;
    }
    switch (p[1]) {
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case '"':
      case '\\':
      case '/':
        p += 2;
        break;
      case 'u': {
        if (end - p < 6) return false;
        const unsigned first = ReadHex4(p + 2);
        if (first >= 0xDC00 && first <= 0xDFFF) return false;
        if (first >= 0xD800 && first <= 0xDBFF) {
          const char* second = p + 6;
          if (end - second < 6 || second[0] != '\\' || second[1] != 'u') return false;
          const unsigned low = ReadHex4(second + 2);
          if (low < 0xDC00 || low > 0xDFFF) return false;
          p += 12;
        } else {
          p += 6;
        }
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// The high bit of each byte of `word` that is zero. Only the lowest such bit is exact (a borrow
// may mark a byte above a zero byte), which is all FindStringStop uses.
inline uint64_t ZeroBytes(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  return (word - kOnes) & ~word & kHighBits;
}

#if defined(__SSE2__)
// Among the sixteen bytes at `q`: the bits of the quotes, and those of the backslashes and NUL
// bytes.
struct StopBits {
  int quotes;
  int others;
};
inline StopBits StringStopBits(const char* q) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  const __m128i others = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')),
                                      _mm_cmpeq_epi8(chunk, _mm_setzero_si128()));
  return {_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'))), _mm_movemask_epi8(others)};
}
#endif

// The first quote, backslash or NUL byte at or after `q`; the bytes before `end` are searched
// sixteen or eight at a time.
inline const char* FindStringStop(const char* q, const char* end) {
#if defined(__SSE2__)
  while (end - q >= 16) {
    const StopBits bits = StringStopBits(q);
    const int stops = bits.quotes | bits.others;
    if (stops != 0) return q + __builtin_ctz(static_cast<unsigned>(stops));
    q += 16;
  }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr uint64_t kQuotes = 0x2222222222222222u;
  constexpr uint64_t kBackslashes = 0x5C5C5C5C5C5C5C5Cu;
  while (end - q >= 8) {
    uint64_t word = 0;
    std::memcpy(&word, q, sizeof word);
    const uint64_t stops =
        ZeroBytes(word ^ kQuotes) | ZeroBytes(word ^ kBackslashes) | ZeroBytes(word);
    if (stops != 0) return q + __builtin_ctzll(stops) / 8;
    q += 8;
  }
#else
  (void)end;
#endif
  while (!kStringStops.stop[static_cast<unsigned char>(*q)]) ++q;
  return q;
}

// The string whose opening quote is at `p`: one past its closing quote, or null.
const char* ScanAnyString(const char* p, const char* end, bool* escaped) {
  const char* const begin = p + 1;
  const char* q = begin;
  bool any_escape = false;
  while (true) {
    q = FindStringStop(q, end);
    const char c = *q;
    if (c == '"') break;
    if (c == '\0') return nullptr;
    // A backslash: the byte after it is passed over, whatever it is.
    if (q[1] == '\0') return nullptr;
    any_escape = true;
    q += 2;
  }
  if (any_escape && !EscapesDecode(begin, q)) return nullptr;
  *escaped = any_escape;
  return q + 1;
}

// ScanAnyString, with the common case in line: a string that ends within its first sixteen
// bytes without a backslash. Near the end of what may be read, the sixteen bytes that end there
// are searched instead (those before the string's first byte left out), when they all lie at or
// after `begin`: the last strings of a text held where nothing may be read beyond it.
inline const char* ScanString(const char* p, const char* begin, const char* end, bool* escaped) {
#if defined(__SSE2__)
  const char* const q = p + 1;
  StopBits bits{0, 0};
  if (end - q >= 16) {
    bits = StringStopBits(q);
  } else if (end - begin >= 16) {
    const int before = static_cast<int>(16 - (end - q));  // bytes of the chunk before q
    bits = StringStopBits(end - 16);
    bits.quotes = static_cast<int>(static_cast<unsigned>(bits.quotes) >> before);
    bits.others = static_cast<int>(static_cast<unsigned>(bits.others) >> before);
  }
  // The first quote comes before every backslash and NUL byte.
  if (bits.quotes != 0 && (bits.others & (bits.quotes ^ (bits.quotes - 1))) == 0) {
    *escaped = false;
    return q + __builtin_ctz(static_cast<unsigned>(bits.quotes)) + 1;
  }
#else
  (void)begin;
#endif
  return ScanAnyString(p, end, escaped);
}

// ScanNumber, in line for the scanner's own loops.
inline const char* NumberEnd(const char* p) {
  // strtod's reading of the run: a sign, digits, a fraction, an exponent with digits. The
  // parser's run holds nothing else, so no other form of strtod can apply.
  const char* q = p;
  if (*q == '-') ++q;  // a number starts with '-' or a digit
  const char* const integer = q;
  while (IsDigit(*q)) ++q;
  bool digits = q != integer;
  if (*q == '.') {
    const char* fraction = q + 1;
    while (IsDigit(*fraction)) ++fraction;
    if (digits || fraction != q + 1) {
      digits = true;
      q = fraction;
    }
  }
  if (!digits) return nullptr;
  if (*q == 'e' || *q == 'E') {
    const char* exponent = q + 1;
    if (*exponent == '+' || *exponent == '-') ++exponent;
    if (IsDigit(*exponent)) {
      while (IsDigit(*exponent)) ++exponent;
      q = exponent;
    }
  }
  return q;
}

const char* ScanLiteral(const char* p, const char* word) {
  const std::size_t length = std::strlen(word);
  return std::strncmp(p, word, length) == 0 ? p + length : nullptr;
}

// One value starting at `p` (no white space before it), inside `depth` open containers.
// Iterative, so that a document nested to the limit costs no deep recursion.
const char* SkipValue(const char* p, const char* begin, const char* end, int depth) {
  char closers[kNestingLimit];
  int open = 0;
  bool escaped = false;
  while (true) {
    // p is at the start of a value.
    switch (*p) {
      case '{':
      case '[': {
        if (depth + open >= kNestingLimit) return nullptr;
        const char closer = *p == '{' ? '}' : ']';
        p = SkipSpace(p + 1);
        if (*p == closer) {
          ++p;
          break;
        }
        closers[open++] = closer;
        if (closer == '}') {
          if (*p != '"' || (p = ScanString(p, begin, end, &escaped)) == nullptr) return nullptr;
          p = SkipSpace(p);
          if (*p != ':') return nullptr;
          p = SkipSpace(p + 1);
        }
        continue;
      }
      case '"':
        p = ScanString(p, begin, end, &escaped);
        break;
      case 'n':
        p = ScanLiteral(p, "null");
        break;
      case 't':
        p = ScanLiteral(p, "true");
        break;
      case 'f':
        p = ScanLiteral(p, "false");
        break;
      default:
        p = (*p == '-' || IsDigit(*p)) ? NumberEnd(p) : nullptr;
        break;
    }
    if (p == nullptr) return nullptr;
    // A value ended at p: go on with its next sibling, or close its containers.
    while (true) {
      if (open == 0) return p;
      p = SkipSpace(p);
      if (*p == ',') {
        p = SkipSpace(p + 1);
        if (closers[open - 1] == '}') {
          if (*p != '"' || (p = ScanString(p, begin, end, &escaped)) == nullptr) return nullptr;
          p = SkipSpace(p);
          if (*p != ':') return nullptr;
          p = SkipSpace(p + 1);
        }
        break;
      }
      if (*p != closers[open - 1]) return nullptr;
      ++p;
      --open;
    }
  }
}

// A member name's bit in a sieve of the wanted names, by its length and first byte: a member
// whose bit the sieve lacks is none of them, and its name is not compared.
inline unsigned NameSieveBit(const char* name, std::size_t length) {
  const unsigned first = length > 0 ? static_cast<unsigned char>(name[0]) : 0u;
  return static_cast<unsigned>((length + first * 7u) & 63u);
}

// Byte by byte: the names compared are short, and a call of memcmp costs more than the loop.
inline bool SameBytes(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

int FindName(const std::vector<std::string>& names, const char* begin, std::size_t length) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name.size() == length && SameBytes(name.data(), begin, length)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// White space is rare between the members of a stored document: the byte is tested for what
// must come before it is tested for white space.
inline const char* SkipSpaceBefore(const char* p, char wanted) {
  return *p == wanted ? p : SkipSpace(p);
}

}  // namespace

const char* ScanNumber(const char* p) { return NumberEnd(p); }

ScanOutcome ScanDocument(const char* text, const std::vector<std::string>& names,
                         ScannedValue* values, bool* root_is_object) {
  return ScanDocument(text, text + std::strlen(text) + 1, names, values, root_is_object);
}

uint64_t NameSieve(const std::vector<std::string>& names) {
  uint64_t sieve = 0;
  for (const std::string& wanted : names) {
    sieve |= uint64_t{1} << NameSieveBit(wanted.data(), wanted.size());
  }
  return sieve;
}

ScanOutcome ScanDocument(const char* text, const char* readable_end,
                         const std::vector<std::string>& names, ScannedValue* values,
                         bool* root_is_object) {
  return ScanDocument(text, readable_end, names, NameSieve(names), values, root_is_object);
}

ScanOutcome ScanDocument(const char* text, const char* readable_end,
                         const std::vector<std::string>& names, uint64_t sieve,
                         ScannedValue* values, bool* root_is_object) {
  const char* p = text;
  if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
      static_cast<unsigned char>(p[2]) == 0xBF && p[3] != '\0') {
    p += 3;
  }
  const char* const begin = text;
  const char* const end = readable_end;
  p = SkipSpace(p);
  *root_is_object = *p == '{';
  if (!*root_is_object) {
    return SkipValue(p, begin, end, 0) != nullptr ? ScanOutcome::kParsed : ScanOutcome::kMalformed;
  }
  p = SkipSpaceBefore(p + 1, '"');
  if (*p == '}') return ScanOutcome::kParsed;
  while (true) {
    bool escaped = false;
    if (*p != '"') return ScanOutcome::kMalformed;
    const char* const name = p + 1;
    p = ScanString(p, begin, end, &escaped);
    if (p == nullptr) return ScanOutcome::kMalformed;
    if (escaped) return ScanOutcome::kUndecided;
    const auto length = static_cast<std::size_t>(p - 1 - name);
    const int slot =
        (sieve >> NameSieveBit(name, length) & 1u) != 0 ? FindName(names, name, length) : -1;
    p = SkipSpaceBefore(p, ':');
    if (*p != ':') return ScanOutcome::kMalformed;
    ++p;
    const char* value = p;
    bool value_escaped = false;
    if (*p == '"') {
      p = ScanString(p, begin, end, &value_escaped);
    } else if (*p == '-' || IsDigit(*p)) {
      p = NumberEnd(p);
    } else {
      value = p = SkipSpace(p);
      if (*p == '"') {
        p = ScanString(p, begin, end, &value_escaped);
      } else {
        p = SkipValue(p, begin, end, 1);
      }
    }
    if (p == nullptr) return ScanOutcome::kMalformed;
    if (slot >= 0 && values[slot].begin == nullptr) values[slot] = {value, p, value_escaped};
    p = SkipSpaceBefore(p, ',');
    if (*p != ',') return *p == '}' ? ScanOutcome::kParsed : ScanOutcome::kMalformed;
    p = SkipSpaceBefore(p + 1, '"');
  }
}

}  // namespace dovek::query
