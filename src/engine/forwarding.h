// Conversions every wrapper member makes on its way to and from the flat interface. The engine
// speaks signed 32-bit integers; the class library speaks its enumerations and bool.
#ifndef DOVEK_SRC_ENGINE_FORWARDING_H_
#define DOVEK_SRC_ENGINE_FORWARDING_H_

#include <stdint.h>

#include "dovek.h"

namespace dovek::internal {

// Size of every library-owned text buffer of the text-returning overloads without a caller
// buffer; each such overload has a buffer of its own.
inline constexpr int32_t kTextBufferSize = 57000;

// A bool reaches the engine as exactly 0 or 1.
inline int32_t EngineFlag(bool value) { return value ? 1 : 0; }

// The engine's status, unchanged, in the class library's type.
inline Dovek::StatusCode AsStatus(int32_t status) { return static_cast<Dovek::StatusCode>(status); }

// A text-returning overload without a caller buffer answers with its library buffer when the
// engine succeeded and with null otherwise; the status stays readable in GetLastStatusCode.
inline const char* TextOnSuccess(int32_t status, const char* buffer) {
  return status == Dovek::STATUS_CODE_SUCCESS ? buffer : nullptr;
}

}  // namespace dovek::internal

#endif  // DOVEK_SRC_ENGINE_FORWARDING_H_
