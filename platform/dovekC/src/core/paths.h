// File names of the flat interface turned into the engine's file identities.
//
// A name resolves against the client's current directory unless it is absolute; the result is
// absolute and normalized (no ".", "..", or repeated separators, symbolic links of the directory
// resolved). A name is what SQLite opens; what the engine's registries know a file by is its
// identity (device and inode), so that a symbolic link, a second hard link or any other spelling
// of one file is the same file for locks, opens and the in-use checks.
#ifndef DOVEK_ENGINE_PATHS_H
#define DOVEK_ENGINE_PATHS_H

#include <string>

#include "dovekC.h"

namespace dovek::engine {

// Overwrites a string that may have held a password before it is released.
void WipeText(std::string* text);

// Longest file name accepted, in bytes.
constexpr size_t kMaximumPathLength = 4095;

// The process's current directory (the starting current directory of every client).
std::string ProcessCurrentDirectory();

// Resolves `name` (UTF-8) against `current_directory`. INVALID_FILE_NAME for a null, empty or
// over-long name or one with a control character; 0 otherwise (the file need not exist).
int32_t ResolveFileName(const std::string& current_directory, const char* name,
                        std::string* absolute);

// The identity of the file at `absolute` ("device:inode", following symbolic links), or "" when
// there is no such file.
std::string FileIdentity(const std::string& absolute);

enum class PathKind { kMissing, kRegularFile, kDirectory, kOther, kNoAccess };
PathKind KindOfPath(const std::string& absolute);

// Removes ".", ".." and empty components of an absolute path, without touching the disk ("/"
// when nothing is left).
std::string NormalizeLexically(const std::string& path);

// The directory part of an absolute path ("/" for a file at the root).
std::string ParentDirectory(const std::string& absolute);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_PATHS_H
