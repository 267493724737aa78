// A fresh directory for an example to work in, removed with everything in it at the end, so
// that running an example leaves nothing behind.
#ifndef DOVEK_EXAMPLES_SCRATCH_DIRECTORY_H_
#define DOVEK_EXAMPLES_SCRATCH_DIRECTORY_H_

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dovek-example-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // Empty when the directory could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

#endif  // DOVEK_EXAMPLES_SCRATCH_DIRECTORY_H_
