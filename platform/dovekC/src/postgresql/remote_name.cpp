#include "remote_name.h"

#include <cctype>
#include <cstring>

#include "dovekC.h"
#include "paths.h"

namespace dovek::engine {
namespace {

constexpr size_t kSchemeLength = 8;  // "dovek://"

bool HasScheme(const char* text) {
  if (text == nullptr || std::strlen(text) < kSchemeLength) return false;
  for (size_t i = 0; i < kSchemeLength; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != "dovek://"[i]) return false;
  }
  return true;
}

// Only `a` is lowered, so `b` must be given in lower case.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes text[begin, end) into *out. False for a bad escape or a decoded control character
// (a zero byte would cut the value short where libpq reads it).
bool PercentDecode(const std::string& text, size_t begin, size_t end, std::string* out) {
  out->clear();
  out->reserve(end - begin);  // no reallocation leaves a copy of a password behind
  for (size_t i = begin; i < end; ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie before `end`, so an escape cut off by a delimiter, such as "%4" just
      // before '@', is refused instead of borrowing the next part's characters.
      if (i + 2 >= end) return false;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      // "%41" gives 4 * 16 + 1 = 65, the letter A.
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    out->push_back(c);
  }
  return true;
}

// A '/' or ':' inside a part comes out as "%2F" or "%3A", so it cannot be taken for a delimiter
// when the text is parsed again.
std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

// Where the parts of a name's authority lie; offsets into the text after the scheme.
struct Authority {
  size_t end = 0;                 // the '/' that starts the path (npos: none)
  size_t at = std::string::npos;  // the '@' after the user information
  size_t host_begin = 0, host_end = 0;
  size_t port_begin = std::string::npos;  // after ':'
  bool bracketed = false;                 // "[...]" around the host
  bool well_formed = true;
};

// For "u:p@h:5432/db" this gives at = 3, host 4 to 5, port_begin = 6 and end = 10. The port's end
// is not stored: it is `end`.
Authority SplitAuthority(const std::string& rest) {
  Authority a;
  a.end = rest.find('/');
  const size_t end = a.end == std::string::npos ? rest.size() : a.end;
  // The last '@' before the path counts, so a password may hold a bare '@'; a bare '/' would end
  // the authority early and has to be escaped.
  a.at = rest.rfind('@', end == 0 ? 0 : end - 1);
  if (a.at != std::string::npos && a.at >= end) a.at = std::string::npos;
  a.host_begin = a.at == std::string::npos ? 0 : a.at + 1;
  if (a.host_begin < end && rest[a.host_begin] == '[') {
    a.bracketed = true;
    const size_t close = rest.find(']', a.host_begin);
    if (close == std::string::npos || close >= end) {
      a.well_formed = false;
      a.host_end = end;
      return a;
    }
    a.host_begin += 1;
    a.host_end = close;
    if (close + 1 < end) {
      // Only a port may follow the ']'. A ':' with nothing after it still sets port_begin, and
      // ValidPort then refuses the empty port.
      if (rest[close + 1] != ':') a.well_formed = false;
      a.port_begin = close + 2;
    }
    return a;
  }
  const size_t colon = rest.find(':', a.host_begin);
  a.host_end = colon != std::string::npos && colon < end ? colon : end;
  if (a.host_end < end) a.port_begin = a.host_end + 1;
  return a;
}

bool IsLocalHost(const std::string& raw_host) {
  return raw_host.empty() || EqualsIgnoringCase(raw_host, "localhost");
}

bool ValidPort(const std::string& port) {
  // At most five digits keeps std::stol far from overflow, and the digit check below keeps it from
  // throwing.
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  const long value = std::stol(port);
  return value >= 1 && value <= 65535;
}

// The name's path inside the database, normalized; "" for the database itself.
std::string NormalPath(const std::string& path) {
  const std::string normal = NormalizeLexically(path);
  return normal == "/" ? "" : normal;
}

}  // namespace

RemoteName::~RemoteName() { WipeText(&password); }

std::string RemoteName::Location() const {
  std::string location = "dovek://";
  // Brackets keep an IPv6 address's colons from being read as the start of a port. A host that
  // begins with '/' may hold a colon without being an address, so it is encoded instead.
  if (host.find(':') != std::string::npos && host[0] != '/') {
    location += "[" + host + "]";  // an IPv6 address
  } else {
    location += PercentEncode(host);
  }
  if (!port.empty()) location += ":" + port;
  return location + "/" + PercentEncode(database);
}

bool IsRemoteName(const char* text) {
  if (!HasScheme(text)) return false;
  const std::string rest(text + kSchemeLength);
  const Authority a = SplitAuthority(rest);
  // A malformed bracketed host counts as remote as well, so that ParseRemoteName gets to report
  // it.
  return !IsLocalHost(rest.substr(a.host_begin, a.host_end - a.host_begin)) || a.bracketed;
}

// The first failure is kept in `status` and skips the later steps, but control still reaches the
// wiping at the end. After a failure, fields of *name decoded before it may remain set.
int32_t ParseRemoteName(const char* text, RemoteName* name) {
  if (!HasScheme(text)) return DOVEK_STATUS_CODE_INVALID_URI;
  std::string rest(text + kSchemeLength);
  const Authority a = SplitAuthority(rest);
  int32_t status = 0;
  // The path and port are never percent-decoded, so this is where their control characters are
  // caught. An '@' at offset 0 means an empty user.
  if (HasControlCharacter(rest) || !a.well_formed || a.end == std::string::npos || a.at == 0) {
    status = DOVEK_STATUS_CODE_INVALID_URI;
  }
  const std::string raw_host =
      status == 0 ? rest.substr(a.host_begin, a.host_end - a.host_begin) : std::string();
  if (status == 0 && IsLocalHost(raw_host) && !a.bracketed)
    status = DOVEK_STATUS_CODE_NOT_SUPPORTED;
  if (status == 0 && a.at != std::string::npos) {
    const size_t colon = rest.find(':');
    // The first colon ends the user, so later ones belong to the password. A colon beyond the '@'
    // is the port's or the path's, and npos is larger than any offset: both mean that no password
    // was given.
    const size_t user_end = colon < a.at ? colon : a.at;
    if (!PercentDecode(rest, 0, user_end, &name->user) || name->user.empty() ||
        (user_end < a.at && !PercentDecode(rest, user_end + 1, a.at, &name->password))) {
      status = DOVEK_STATUS_CODE_INVALID_URI;
    }
  }
  if (status == 0 && !PercentDecode(rest, a.host_begin, a.host_end, &name->host)) {
    status = DOVEK_STATUS_CODE_INVALID_URI;
  }
  if (status == 0 && a.port_begin != std::string::npos) {
    name->port = rest.substr(a.port_begin, a.end - a.port_begin);
    if (!ValidPort(name->port)) status = DOVEK_STATUS_CODE_INVALID_URI;
  }
  if (status == 0) {
    // The first segment is the database and the rest, with its leading '/', the path: "/db/dir/f"
    // gives "db" and "/dir/f".
    size_t database_end = rest.find('/', a.end + 1);
    if (database_end == std::string::npos) database_end = rest.size();
    if (!PercentDecode(rest, a.end + 1, database_end, &name->database) || name->database.empty()) {
      status = DOVEK_STATUS_CODE_INVALID_URI;
    } else {
      name->path = NormalPath(rest.substr(database_end));
    }
  }
  // This working copy holds the password too, so it is wiped on success and failure alike.
  WipeText(&rest);
  if (status != 0) WipeText(&name->password);
  return status;
}

// Returns 0 with *remote false for a name that is not a server's, and leaves *canonical alone then
// and on failure. `directory` tells whether the name may stand for a directory, the database's
// root included.
int32_t ResolveRemoteName(const std::string& current_directory, const char* name, bool directory,
                          bool* remote, std::string* canonical) {
  *remote = false;
  if (name == nullptr || name[0] == '\0' || name[0] == '/') return 0;
  std::string resolved;
  if (IsRemoteName(name)) {
    RemoteName parsed;
    const int32_t status = ParseRemoteName(name, &parsed);
    if (status != 0) return status;
    resolved = parsed.Canonical();
    if (!directory && parsed.path.empty()) return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
  } else if (!HasScheme(name) && IsRemoteName(current_directory.c_str())) {
    const std::string text(name);
    if (HasControlCharacter(text) || (!directory && text.back() == '/')) {
      return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
    }
    RemoteName base;
    if (ParseRemoteName(current_directory.c_str(), &base) != 0) {
      return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
    }
    // In "/a" the name "../b" is joined as "/a/../b" before it is normalized.
    base.path = NormalPath(base.path + "/" + text);
    if (!directory && base.path.empty()) return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
    resolved = base.Canonical();
  } else {
    return 0;
  }
  // The limit applies to the canonical form, so a short relative name can exceed it through its
  // directory.
  if (resolved.size() > kMaximumPathLength) return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
  *remote = true;
  *canonical = resolved;
  return 0;
}

}  // namespace dovek::engine
