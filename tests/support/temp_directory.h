// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes out of scope. Tests that touch files each make their own.
#ifndef DOVEK_TESTS_TEMP_DIRECTORY_H
#define DOVEK_TESTS_TEMP_DIRECTORY_H

#include <string>

namespace dovek::test {

class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace dovek::test

#endif  // DOVEK_TESTS_TEMP_DIRECTORY_H
