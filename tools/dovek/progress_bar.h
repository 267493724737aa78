// A one-line progress bar on the standard error stream. It draws only when that stream is a
// terminal, so that redirected output and logs stay free of carriage returns.
#ifndef DOVEK_TOOLS_DOVEK_PROGRESS_BAR_H_
#define DOVEK_TOOLS_DOVEK_PROGRESS_BAR_H_

#include <cstddef>
#include <cstdint>

namespace dovek::tool {

class ProgressBar {
 public:
  // `total` is the amount that means done (bytes of input, for an import).
  explicit ProgressBar(size_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Redraws when the shown percentage changes; `items` is shown beside the bar.
  void Update(size_t done, int64_t items);
  // Clears the bar's line so that a message can be written there; the next Update redraws.
  void Clear();
  // Draws the bar full and ends its line.
  void Finish(int64_t items);

 private:
  size_t total_;
  bool enabled_;
  int shown_percent_ = -1;
};

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_PROGRESS_BAR_H_
