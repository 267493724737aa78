// What every command of the tool shares: the exit statuses, how failures are reported, how a
// collection name maps to its file, and the client and open files a command works with.
//
// A collection NAME lives in the engine file NAME.dvk of the tool's directory (--dir). The tool
// touches only files with that suffix, and before it works on one it checks that the file
// opens as an engine file laid out as a collection, so that it never writes documents into an
// engine file of another kind.
#ifndef DOVEK_TOOLS_DOVEK_TOOL_SESSION_H_
#define DOVEK_TOOLS_DOVEK_TOOL_SESSION_H_

#include <dovek.h>

#include <cstdint>
#include <string>

namespace dovek::tool {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // an operation failed; the reason is on the standard error
constexpr int kExitUsage = 2;    // the command line was wrong

constexpr const char* kCollectionSuffix = ".dvk";

// Options every command accepts.
struct GlobalOptions {
  std::string directory = ".";
};

// Writes "dovek: WHAT: <status text> (status N)" on the standard error; returns kExitFailure.
int ReportStatus(const std::string& what, int32_t status);
// Writes "dovek: the query failed at document N: <status text> (status N)" on the standard
// error, without the document when `stop_identifier` is 0; returns kExitFailure.
int ReportQueryFailure(int64_t stop_identifier, int32_t status);
// Writes "dovek: MESSAGE" on the standard error; returns kExitFailure.
int ReportError(const std::string& message);

// A collection name is a plain file name: not empty, no '/', no NUL, not "." or "..".
bool IsValidCollectionName(const std::string& name, std::string* why);
// NAME.dvk; a name that already ends in .dvk is the file's own name ("a.dvk" is collection a).
std::string CollectionFileName(const std::string& name);

// Whether the tool's directory is a location on a server ("dovek://user@host/database/dir").
bool IsServerDirectory(const std::string& directory);

// One client of the engine whose current directory is the tool's directory, and with
// `with_engine_client` a second one of the flat interface, for the engine functions the class
// library has no member for (the integrity check, the listing of a directory). A directory on a
// server is logged in to first, by both; the password comes from DOVEK_PASSWORD or libpq's
// password file (or the name itself), and when neither gives one that the server takes and the
// standard input is a terminal, from a prompt that reads it with echo off: it never needs to
// stand on the command line. A typed password serves every session of the run and is wiped at
// exit; the engine wipes its own copies at once.
class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Returns kExitSuccess, or reports why the directory cannot be used and returns kExitFailure.
  int Start(const GlobalOptions& options, bool with_engine_client = false);
  DovekClient& client() { return client_; }
  // The flat interface's client (null unless Start was asked for it).
  dovek_client engine_client() const { return engine_client_; }
  const std::string& directory() const { return directory_; }

 private:
  int LogIn();
  int32_t LogInWith(const std::string& location);
  DovekClient client_;
  dovek_client engine_client_ = nullptr;
  std::string directory_;
};

// An engine file opened as a plain file for the life of the object.
class OpenFile {
 public:
  OpenFile(Session& session, const std::string& file_name, bool read_only);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int32_t status() const { return status_; }
  DovekFile& file() { return file_; }

 private:
  Session& session_;
  DovekFile file_;
  int32_t status_;
};

// Whether the open file has the layout of a collection: a 20-byte fixed part, variable-length
// records, and one index of one 4-byte automatically numbered segment at offset 0.
// `status` receives the engine's status when the information cannot be read.
bool HasCollectionLayout(DovekFile& file, int32_t* status);

// Counts the documents of the open file into `*documents`; returns the engine's status (a
// damaged file may have no count to give).
int32_t CountDocuments(DovekFile& file, int64_t* documents);

// What a command does with a collection. A command that only reads still reads a file whose
// definition the engine cannot report because the file is damaged (with a warning), so that
// the documents that are intact can be got out of it; a command that writes refuses such a file.
enum class Access { kRead, kWrite };

// A collection opened for the life of the object, after its file has been checked.
class OpenCollection {
 public:
  OpenCollection(Session& session, const std::string& name, Access access = Access::kWrite);
  ~OpenCollection();
  OpenCollection(const OpenCollection&) = delete;
  OpenCollection& operator=(const OpenCollection&) = delete;

  // kExitSuccess when the collection is open; otherwise the failure has been reported.
  int result() const { return result_; }
  DovekCollection& collection() { return collection_; }
  const std::string& name() const { return name_; }

 private:
  Session& session_;
  std::string name_;
  DovekCollection collection_;
  bool open_ = false;
  int result_ = kExitFailure;
};

// Checks the name and that NAME.dvk is a collection; reports and returns kExitFailure if not.
int CheckCollection(Session& session, const std::string& name, Access access = Access::kWrite);

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_TOOL_SESSION_H_
