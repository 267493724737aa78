// Runs the built dovek tool as a user would, in a child process, and collects what it wrote
// and how it ended.
#ifndef DOVEK_TESTS_TOOL_TOOL_RUNNER_H_
#define DOVEK_TESTS_TOOL_TOOL_RUNNER_H_

#include <string>
#include <vector>

namespace dovek::test {

struct ToolResult {
  int exit_status = -1;  // -1 when the tool did not exit normally (killed by a signal)
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs the tool with `arguments` in `working_directory`, feeding `input` to its standard input
// (which is then closed). Standard error is a pipe, or with `terminal_stderr` a pseudo-terminal
// (which turns each line feed the tool writes there into a carriage return and a line feed).
ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& working_directory,
                   const std::string& input = "", bool terminal_stderr = false);

// The lines of `text`, without their line feeds; a last line without one counts as well.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace dovek::test

#endif  // DOVEK_TESTS_TOOL_TOOL_RUNNER_H_
