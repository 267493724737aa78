#include "tool_session.h"

#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace dovek::tool {

int ReportStatus(const std::string& what, int32_t status) {
  std::fprintf(stderr, "dovek: %s: %s (status %d)\n", what.c_str(),
               Dovek::StatusCodeToString(static_cast<Dovek::StatusCode>(status)), status);
  return kExitFailure;
}

int ReportQueryFailure(int64_t stop_identifier, int32_t status) {
  std::string what = "the query failed";
  if (stop_identifier != 0) what += " at document " + std::to_string(stop_identifier);
  return ReportStatus(what, status);
}

int ReportError(const std::string& message) {
  std::fprintf(stderr, "dovek: %s\n", message.c_str());
  return kExitFailure;
}

bool IsValidCollectionName(const std::string& name, std::string* why) {
  if (name.empty()) {
    *why = "a collection name cannot be empty";
  } else if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
    *why = "a collection name cannot contain '/'";
  } else if (name == "." || name == "..") {
    *why = "a collection name cannot be '.' or '..'";
  } else {
    return true;
  }
  return false;
}

std::string CollectionFileName(const std::string& name) {
  const std::string suffix = kCollectionSuffix;
  const bool has_suffix = name.size() > suffix.size() &&
                          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  return has_suffix ? name : name + suffix;
}

namespace {

// Overwrites a text that held a password before it goes.
void Wipe(std::string* text) {
  volatile char* bytes = text->empty() ? nullptr : &(*text)[0];
  for (size_t i = 0; bytes != nullptr && i < text->size(); ++i) bytes[i] = 0;
  text->clear();
}

std::string PercentEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

// The directory with `password` after the user it names.
std::string WithPassword(const std::string& directory, size_t at, const std::string& password) {
  std::string encoded = PercentEncoded(password);
  std::string location = directory.substr(0, at) + ":" + encoded + directory.substr(at);
  Wipe(&encoded);
  return location;
}

// Where the user information of a server directory ends ('@'), when it names a user without a
// password; npos otherwise.
size_t UserWithoutPassword(const std::string& directory) {
  const size_t authority = 8;  // after "dovek://"
  const size_t at = directory.find('@', authority);
  const size_t slash = directory.find('/', authority);
  if (at == std::string::npos || at > slash || at == authority) return std::string::npos;
  const std::string user = directory.substr(authority, at - authority);
  return user.find(':') == std::string::npos ? at : std::string::npos;
}

// The login location for a directory on a server: the directory itself, or, when it names a
// user without a password and DOVEK_PASSWORD is set, the directory with that password in it.
// Without either, the server's own ways apply (libpq's password file, trusted logins).
std::string LoginLocation(const std::string& directory) {
  const char* password = std::getenv("DOVEK_PASSWORD");
  const size_t at = UserWithoutPassword(directory);
  if (password == nullptr || at == std::string::npos) return directory;
  std::string secret(password);
  std::string location = WithPassword(directory, at, secret);
  Wipe(&secret);
  return location;
}

// The password typed at the terminal: read once per run, wiped at exit.
std::string& TypedPassword() {
  static std::string* typed = [] {
    std::atexit([] { Wipe(&TypedPassword()); });
    return new std::string();
  }();
  return *typed;
}

termios saved_terminal;

// A signal while echo is off puts the terminal back before the tool goes.
void RestoreTerminalAndRaise(int signal_number) {
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Asks for the password of `who` on the standard error and reads it from the standard input, a
// terminal, with echo off. False when the input is no terminal or gives no line.
bool ReadPasswordFromTerminal(const std::string& who, std::string* password) {
  if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return false;
  termios quiet = saved_terminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  quiet.c_lflag |= ICANON;
  const int signals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP};
  void (*previous[5])(int);
  for (int i = 0; i < 5; ++i) previous[i] = std::signal(signals[i], RestoreTerminalAndRaise);
  bool line = false;
  // Echo goes off before the prompt shows: what is typed after it is never echoed.
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0) {
    std::fprintf(stderr, "Password for %s: ", who.c_str());
    std::fflush(stderr);
    // Byte by byte past the stdio buffers, which would keep a copy.
    char c = 0;
    ssize_t got = 0;
    while ((got = read(STDIN_FILENO, &c, 1)) == 1 && c != '\n') password->push_back(c);
    line = got == 1;
    c = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  }
  for (int i = 0; i < 5; ++i) std::signal(signals[i], previous[i]);
  std::fputc('\n', stderr);
  if (!line) Wipe(password);
  return line;
}

}  // namespace

bool IsServerDirectory(const std::string& directory) {
  return strncasecmp(directory.c_str(), "dovek://", 8) == 0;
}

Session::~Session() {
  if (engine_client_ != nullptr) DovekClientFree(engine_client_);
}

int Session::Start(const GlobalOptions& options, bool with_engine_client) {
  directory_ = options.directory.empty() ? "." : options.directory;
  if (with_engine_client) {
    const int32_t status = DovekClientAllocate(&engine_client_, static_cast<int32_t>(getpid()), 0);
    if (status != Dovek::STATUS_CODE_SUCCESS)
      return ReportStatus("cannot start the engine", status);
  }
  if (IsServerDirectory(directory_) && LogIn() != kExitSuccess) return kExitFailure;
  struct stat information;
  if (stat(directory_.c_str(), &information) == 0 && !S_ISDIR(information.st_mode)) {
    return ReportError("cannot use the directory '" + directory_ + "': it is not a directory");
  }
  int32_t status = client_.SetCurrentDirectory(directory_.c_str());
  if (status == Dovek::STATUS_CODE_SUCCESS && engine_client_ != nullptr) {
    status = DovekClientSetCurrentDirectory(engine_client_, directory_.c_str());
  }
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot use the directory '" + directory_ + "'", status);
  }
  return kExitSuccess;
}

int32_t Session::LogInWith(const std::string& location) {
  int32_t status = client_.Login(location.c_str());
  if (status == Dovek::STATUS_CODE_SUCCESS && engine_client_ != nullptr) {
    status = DovekClientLogin(engine_client_, location.c_str());
  }
  return status;
}

int Session::LogIn() {
  // The session with the server comes first; the password never stays in the location after it.
  std::string location = LoginLocation(directory_);
  int32_t status = LogInWith(location);
  const size_t at = UserWithoutPassword(directory_);
  if (status == Dovek::STATUS_CODE_ACCESS_DENIED && location == directory_ &&
      at != std::string::npos) {
    // Neither the environment nor the server's own ways gave a password it takes: ask for one.
    std::string& typed = TypedPassword();
    if (!typed.empty() || ReadPasswordFromTerminal(directory_.substr(8, at - 8), &typed)) {
      Wipe(&location);
      location = WithPassword(directory_, at, typed);
      status = LogInWith(location);
    }
  }
  Wipe(&location);
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot log in to the server of '" + directory_ + "'", status);
  }
  return kExitSuccess;
}

OpenFile::OpenFile(Session& session, const std::string& file_name, bool read_only)
    : session_(session) {
  status_ =
      session_.client().FileOpen(&file_, file_name.c_str(), nullptr,
                                 read_only ? Dovek::OPEN_MODE_READ_ONLY : Dovek::OPEN_MODE_NORMAL,
                                 Dovek::LOCATION_MODE_DEFAULT);
}

OpenFile::~OpenFile() {
  if (status_ == Dovek::STATUS_CODE_SUCCESS) session_.client().FileClose(&file_);
}

bool HasCollectionLayout(DovekFile& file, int32_t* status) {
  DovekFileInformation information;
  *status = file.GetInformation(&information);
  if (*status != Dovek::STATUS_CODE_SUCCESS) return false;
  if (information.GetFixedRecordLength() != 20 ||
      information.GetVariableLengthRecordsMode() == Dovek::VARIABLE_LENGTH_RECORDS_MODE_NO ||
      information.GetIndexCount() != 1 || information.GetSegmentCount() != 1) {
    return false;
  }
  DovekKeySegment segment;
  *status = information.GetKeySegment(&segment, 0);
  if (*status != Dovek::STATUS_CODE_SUCCESS) return false;
  return segment.GetOffset() == 0 && segment.GetLength() == 4 &&
         segment.GetDataType() == Dovek::DATA_TYPE_AUTOINCREMENT;
}

int32_t CountDocuments(DovekFile& file, int64_t* documents) {
  DovekFileInformation information;
  *documents = 0;
  int32_t status = file.GetInformation(&information);
  if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  const int64_t count = information.GetRecordCount();
  status = information.GetLastStatusCode();
  if (status == Dovek::STATUS_CODE_SUCCESS) *documents = count;
  return status;
}

int CheckCollection(Session& session, const std::string& name, Access access) {
  std::string why;
  if (!IsValidCollectionName(name, &why)) return ReportError(why);
  OpenFile file(session, CollectionFileName(name), /*read_only=*/true);
  if (file.status() != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot open the collection '" + name + "'", file.status());
  }
  int32_t status = Dovek::STATUS_CODE_SUCCESS;
  if (!HasCollectionLayout(file.file(), &status)) {
    // Damage to the pages of the definition hides it; the documents may still be readable.
    if (status == Dovek::STATUS_CODE_FILE_DAMAGED && access == Access::kRead) {
      std::fprintf(stderr,
                   "dovek: warning: '%s' is damaged; reading what is intact ('dovek check %s' "
                   "tells more)\n",
                   CollectionFileName(name).c_str(), name.c_str());
      return kExitSuccess;
    }
    if (status != Dovek::STATUS_CODE_SUCCESS) {
      return ReportStatus("cannot read the definition of '" + name + "'", status);
    }
    return ReportError("'" + CollectionFileName(name) +
                       "' is an engine file but not a collection; it is left untouched");
  }
  return kExitSuccess;
}

OpenCollection::OpenCollection(Session& session, const std::string& name, Access access)
    : session_(session), name_(name) {
  result_ = CheckCollection(session_, name_, access);
  if (result_ != kExitSuccess) return;
  int32_t status =
      session_.client().CollectionOpen(&collection_, CollectionFileName(name_).c_str());
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    result_ = ReportStatus("cannot open the collection '" + name_ + "'", status);
    return;
  }
  open_ = true;
}

OpenCollection::~OpenCollection() {
  if (open_) session_.client().CollectionClose(&collection_);
}

}  // namespace dovek::tool
