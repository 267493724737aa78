// Conversions between the 16-bit wide text of the W functions (UTF-16) and the UTF-8 the engine
// uses inside, for file names, directories and URIs.
#ifndef DOVEK_ENGINE_WIDE_TEXT_H
#define DOVEK_ENGINE_WIDE_TEXT_H

#include <string>

#include "dovekC.h"

namespace dovek::engine {

// UTF-16 (zero-terminated) to UTF-8. False for a null text or an unpaired surrogate.
bool WideToUtf8(const dovek_wchar* wide, std::string* utf8);

// UTF-8 to UTF-16. False when `utf8` is not valid UTF-8.
bool Utf8ToWide(const std::string& utf8, std::u16string* wide);

// Copies `text` zero-terminated into buffer[0..size): 0, or DATA_BUFFER_TOO_SHORT with as much
// as fits (whole characters only), or INVALID_ARGUMENT for a null buffer or a size below 1.
int32_t CopyTextOut(const std::string& text, char* buffer, int32_t size);
int32_t CopyWideTextOut(const std::string& text, dovek_wchar* buffer, int32_t size);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_WIDE_TEXT_H
