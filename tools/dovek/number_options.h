// Numbers on the command line (identifiers, limits, sizes): whole decimal numbers in a range,
// refused with one line that says what was given and what is accepted.
#ifndef DOVEK_TOOLS_DOVEK_NUMBER_OPTIONS_H_
#define DOVEK_TOOLS_DOVEK_NUMBER_OPTIONS_H_

#include <CLI/CLI.hpp>
#include <cstdint>

namespace dovek::tool {

// Accepts digits only (no sign, point or exponent) for a value from minimum to maximum.
CLI::Validator WholeNumber(int64_t minimum, int64_t maximum);

// A document identifier: the engine assigns them from 1 up, in 32 bits.
CLI::Validator DocumentIdentifierNumber();

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_NUMBER_OPTIONS_H_
