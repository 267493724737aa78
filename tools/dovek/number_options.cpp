/*
 * Builds CLI11 validators: an empty return accepts the option's text, any other is the refusal.
 */
#include "number_options.h"

#include <string>

namespace dovek::tool {

CLI::Validator WholeNumber(int64_t minimum, int64_t maximum) {
  // INT64_MAX means no stated upper limit: a minimum of 0 then reads "of 0 or more".
  const std::string range =
      maximum == INT64_MAX ? "of " + std::to_string(minimum) + " or more"
                           : "from " + std::to_string(minimum) + " to " + std::to_string(maximum);
  return CLI::Validator(
      [minimum, maximum, range](std::string& text) -> std::string {
        const std::string refusal = "'" + text + "' is not a whole number " + range;
        if (text.empty() || text.size() > 19 ||
            text.find_first_not_of("0123456789") != std::string::npos) {
          return refusal;
        }
        const int64_t value = std::stoll(text);  // at most 19 digits: always in range
        // Both bounds are accepted: for document identifiers, 1 passes and 0 is refused.
        return value < minimum || value > maximum ? refusal : std::string();
      },
      "");
}

CLI::Validator DocumentIdentifierNumber() { return WholeNumber(1, INT32_MAX); }

}  // namespace dovek::tool
