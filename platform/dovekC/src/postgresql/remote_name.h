// Names of files on a PostgreSQL server.
//
//   dovek://[user[:password]@]host[:port]/database[/dir.../file]
//
// The user, the password, the host and the database are percent-decoded, as in libpq's URIs; a
// host that decodes to an absolute path ("%2Frun%2Fpostgresql") is the directory of the server's
// Unix socket, "[...]" an IPv6 address. The path after the database is the file's name inside
// it, taken as written and normalized ("." and ".." and repeated separators removed, never above
// the database). A name with an empty host or the host "localhost" is no remote name: it keeps
// naming this machine's directories (client.cpp).
//
// The canonical form of a location leaves the user information out, so that it never carries a
// password: "dovek://host[:port]/database[/path]", with the host and the database encoded again
// where they need it. It is what the client's current directory holds and what a session is
// known by.
#ifndef DOVEK_POSTGRESQL_REMOTE_NAME_H
#define DOVEK_POSTGRESQL_REMOTE_NAME_H

#include <cstdint>
#include <string>

#include "paths.h"  // WipeText

namespace dovek::engine {

struct RemoteName {
  RemoteName() = default;
  RemoteName(const RemoteName&) = delete;
  RemoteName& operator=(const RemoteName&) = delete;
  ~RemoteName();  // wipes the password

  std::string user;      // empty: libpq's default (the operating system's user name)
  std::string password;  // empty: none given (libpq may read its password file)
  std::string host;      // a host name, an address, or a socket directory
  std::string port;      // decimal digits, or empty for libpq's default
  std::string database;
  std::string path;  // "/dir/file" inside the database, "" for the database itself

  // "dovek://host[:port]/database": the server and database, without user information.
  std::string Location() const;
  // Location() followed by the path.
  std::string Canonical() const { return Location() + path; }
};

// Whether `text` starts with "dovek://" (any case) and names a host other than this machine.
bool IsRemoteName(const char* text);

// Parses a remote name. INVALID_URI for one that does not parse (no database, a bad port, an
// empty user before '@', a bad percent escape, a control character); NOT_SUPPORTED when the
// name is not remote (empty host or localhost). Every copy of the password outside `name` is
// wiped before return.
int32_t ParseRemoteName(const char* text, RemoteName* name);

// Resolves `name` against `current_directory` when either makes it remote: a remote name stands
// for itself, a relative name under a remote current directory (a canonical location) joins it;
// an absolute local path stays local. Sets *remote and, when it is set, *canonical. A file name
// must leave a path under the database, a directory may be the database itself.
// INVALID_FILE_NAME for a relative name that leaves no file, ends in a separator or is too long,
// INVALID_URI for a remote name that does not parse.
int32_t ResolveRemoteName(const std::string& current_directory, const char* name, bool directory,
                          bool* remote, std::string* canonical);

}  // namespace dovek::engine

#endif  // DOVEK_POSTGRESQL_REMOTE_NAME_H
