/*
 * Redraws one terminal line in place. The last drawn percentage is the shared state: -1 means no
 * bar is on the line, so Clear does nothing and the next Update draws.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

namespace dovek::tool {
namespace {
constexpr int kBarWidth = 40;
}

ProgressBar::ProgressBar(size_t total) : total_(total), enabled_(isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Update(size_t done, int64_t items) {
  if (!enabled_) return;
  // A total of zero counts as done, which also avoids dividing by zero.
  int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
  if (percent > 100) percent = 100;
  if (percent == shown_percent_) return;
  shown_percent_ = percent;
  // Rounds down: 37% gives 14 marks and 26 dots.
  int filled = percent * kBarWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  std::fprintf(stderr, "\r[%s] %3d%%  %" PRId64 " documents", bar.c_str(), percent, items);
  std::fflush(stderr);
}

void ProgressBar::Clear() {
  if (!enabled_ || shown_percent_ < 0) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_percent_ = -1;
}

void ProgressBar::Finish(int64_t items) {
  if (!enabled_) return;
  Update(total_, items);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  // With no bar recorded, the destructor leaves the finished line alone.
  shown_percent_ = -1;
}

}  // namespace dovek::tool
