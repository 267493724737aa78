/*
 * Points descriptor 2 at a temporary file while an action runs, then puts the saved descriptor
 * back and reads the file; if the action throws, the destructor does the restoring.
 */
#include "stderr_capture.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace dovek::test {
namespace {

// Holds descriptor 2 on a temporary file for its lifetime.
class Redirection {
 public:
  Redirection() : file_(std::tmpfile()), saved_(-1) {
    if (file_ == nullptr) throw std::runtime_error("cannot create a temporary file");
    // Text already buffered belongs to the old target and would otherwise land in the capture.
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ < 0 || ::dup2(::fileno(file_), STDERR_FILENO) < 0) {
      // A constructor that throws gets no destructor call, so it releases both resources itself.
      if (saved_ >= 0) ::close(saved_);
      std::fclose(file_);
      throw std::runtime_error("cannot redirect the standard error stream");
    }
  }
  Redirection(const Redirection&) = delete;
  Redirection& operator=(const Redirection&) = delete;

  ~Redirection() {
    Restore();
    std::fclose(file_);
  }

  std::string Finish() {
    Restore();
    std::string captured;
    std::rewind(file_);
    char chunk[4096];
    std::size_t read;
    while ((read = std::fread(chunk, 1, sizeof chunk, file_)) > 0) captured.append(chunk, read);
    return captured;
  }

 private:
  void Restore() {
    // Lets the destructor call this again after Finish without effect.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  std::FILE* file_;
  int saved_;
};

}  // namespace

std::string CaptureStandardError(const std::function<void()>& action) {
  Redirection redirection;
  action();
  return redirection.Finish();
}

}  // namespace dovek::test
