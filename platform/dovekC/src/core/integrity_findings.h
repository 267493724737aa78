// What an integrity check of an engine file found, as its report lists it: one line per finding,
// at most kListedFindingsPerKind of each kind, the rest counted. Shared by the checks of files on
// disk and on a server, so that both report alike.
#ifndef DOVEK_ENGINE_INTEGRITY_FINDINGS_H
#define DOVEK_ENGINE_INTEGRITY_FINDINGS_H

#include <map>
#include <string>

namespace dovek::engine {

constexpr int kListedFindingsPerKind = 10;

class IntegrityFindings {
 public:
  void Add(const std::string& kind, const std::string& text) {
    int& count = counts_[kind];
    if (++count <= kListedFindingsPerKind) lines_ += text + "\n";
  }
  bool empty() const { return counts_.empty(); }
  std::string Text() const {
    std::string text = lines_;
    for (const auto& [kind, count] : counts_) {
      if (count > kListedFindingsPerKind) {
        text += kind + ": " + std::to_string(count - kListedFindingsPerKind) + " more\n";
      }
    }
    return text;
  }

 private:
  std::map<std::string, int> counts_;
  std::string lines_;
};

// The first 48 bytes of `bytes` in hexadecimal, "..." when there are more.
inline std::string FindingHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes.substr(0, 48)) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return bytes.size() > 48 ? hex + "..." : hex;
}

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_INTEGRITY_FINDINGS_H
