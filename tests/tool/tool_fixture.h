// A fresh directory per test and a short way to run the tool in it.
#ifndef DOVEK_TESTS_TOOL_TOOL_FIXTURE_H_
#define DOVEK_TESTS_TOOL_TOOL_FIXTURE_H_

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_directory.h"
#include "tool_runner.h"

namespace dovek::test {

class ToolTest : public ::testing::Test {
 protected:
  ToolResult Run(const std::vector<std::string>& arguments, const std::string& input = "") {
    return RunTool(arguments, directory_.path(), input);
  }

  // Runs a command that must succeed and returns its standard output.
  std::string RunOk(const std::vector<std::string>& arguments, const std::string& input = "") {
    ToolResult result = Run(arguments, input);
    EXPECT_EQ(result.exit_status, 0) << "stderr: " << result.err;
    return result.out;
  }

  void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream(directory_.File(name), std::ios::binary) << content;
  }

  std::string ReadFile(const std::string& name) {
    std::ifstream in(directory_.File(name), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  const TempDirectory& directory() const { return directory_; }

 private:
  TempDirectory directory_;
};

}  // namespace dovek::test

#endif  // DOVEK_TESTS_TOOL_TOOL_FIXTURE_H_
