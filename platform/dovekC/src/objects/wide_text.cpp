/*
 * Converts text between UTF-16 and UTF-8 and copies UTF-8 text into caller buffers of either
 * width. Both converters decode one code point at a time and stop with false at the first
 * malformed unit or byte, leaving the output partly filled, so it may be used only after true. The
 * copy functions shorten text that does not fit, at a character boundary and with a terminating
 * zero.
 */
#include "wide_text.h"

#include <cstring>

namespace dovek::engine {
namespace {

void AppendUtf8(char32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Length of the UTF-8 sequence that starts with `lead` (0 for a byte that cannot start one).
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms of codes below 0x80, so two-byte overlongs are
  // refused here and the later test covers lengths 3 and 4.
  if ((lead & 0xE0) == 0xC0) return lead >= 0xC2 ? 2 : 0;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return lead <= 0xF4 ? 4 : 0;
  return 0;
}

}  // namespace

bool WideToUtf8(const dovek_wchar* wide, std::string* utf8) {
  if (wide == nullptr) return false;
  utf8->clear();
  for (size_t i = 0; wide[i] != 0; ++i) {
    char32_t unit = static_cast<char16_t>(wide[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // At the end of the text this reads the terminating zero, which fails the range test, so the
      // loop never runs past it.
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // Each surrogate carries 10 bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
    AppendUtf8(unit, utf8);
  }
  return true;
}

bool Utf8ToWide(const std::string& utf8, std::u16string* wide) {
  wide->clear();
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = SequenceLength(lead);
    if (length == 0 || i + length > utf8.size()) return false;
    // The shift leaves the lead byte's payload bits: for length 3 the mask is 0x0F, so E2 82 AC
    // starts as 2 and grows to 0x82, then 0x20AC.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code >= 0x10000) {
      code -= 0x10000;
      wide->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      wide->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      wide->push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return true;
}

int32_t CopyTextOut(const std::string& text, char* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  if (text.size() < static_cast<size_t>(size)) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  // text[fit] is the first byte left out; while it is a continuation byte, the cut moves back. C3
  // A9 with size 2 starts at fit 1 and ends at 0, an empty text.
  size_t fit = static_cast<size_t>(size) - 1;
  // Never cut a character in two.
  while (fit > 0 && (static_cast<unsigned char>(text[fit]) & 0xC0) == 0x80) --fit;
  std::memcpy(buffer, text.data(), fit);
  buffer[fit] = '\0';
  return DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT;
}

// `size` counts 16-bit units, not bytes. Invalid UTF-8 is refused before the buffer is touched.
int32_t CopyWideTextOut(const std::string& text, dovek_wchar* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  std::u16string wide;
  if (!Utf8ToWide(text, &wide)) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  size_t fit = wide.size();
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  if (wide.size() >= static_cast<size_t>(size)) {
    fit = static_cast<size_t>(size) - 1;
    // A high surrogate in last place would lose its partner, so it is dropped too.
    if (fit > 0 && wide[fit - 1] >= 0xD800 && wide[fit - 1] <= 0xDBFF) --fit;
    status = DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT;
  }
  for (size_t i = 0; i < fit; ++i) buffer[i] = static_cast<dovek_wchar>(wide[i]);
  buffer[fit] = 0;
  return status;
}

}  // namespace dovek::engine
