// Reading an engine file without writing: the header test, read through SQLite's own file
// layer, and the way to open a file that this process may only read.
//
// POSIX drops every fcntl lock a process holds on a file when any descriptor of that file is
// closed. SQLite keeps its locks on the descriptors it owns and, when one of its files is closed
// while its locks are held, keeps the descriptor until the locks go. A descriptor of our own,
// opened and closed beside a connection of this process, would drop that connection's locks, and
// another process would then believe it alone and reset the write-ahead log in use. So the
// header is read through SQLite's default file layer, never through open() and close().
#ifndef DOVEK_ENGINE_FILE_HEADER_H
#define DOVEK_ENGINE_FILE_HEADER_H

#include <cstdint>
#include <string>

namespace dovek::engine {

// Reads the first 100 bytes of the regular file at `path`: 0 when they carry the SQLite mark,
// the engine's application id and a storage version this engine opens; NOT_AN_ENGINE_FILE when
// they do not or the file is shorter; ACCESS_DENIED, FILE_NOT_FOUND or IO_ERROR when the file
// cannot be opened or read.
int32_t CheckEngineHeader(const std::string& path);

// Whether the file is shorter than its header says (cut off by a full disk or a copy that
// stopped): SQLite refuses to open such a file at all. False when it cannot be read.
bool IsCutShort(const std::string& path);

// Whether this process may write the file and create its write-ahead log beside it.
bool MayWriteFile(const std::string& path);

// The URI that opens the file read-only (SQLITE_OPEN_URI) and makes nothing beside it. A reader
// that may not write needs the log and its shared index that a writer keeps beside the file
// while it has the file open, and cannot make them itself: where they exist it reads through
// them and sees every commit; where neither exists no writer has the file open, and the file is
// read as unchanging (SQLite's immutable), as it is at the open. A writer that starts later is
// then not seen by this connection; a new open sees it.
std::string ReadOnlyUri(const std::string& path);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_FILE_HEADER_H
