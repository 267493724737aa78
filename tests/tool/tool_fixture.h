// A fresh location per test and a short way to run the tool on it. The location is a directory
// of this machine, or, in the suite's server run, a database of the test server.
//
// Locally the tool runs in the location's directory, which also holds the files a test hands to
// the tool or takes from it (JSON to import, exports, binary parts). On a server the tool runs in
// a local scratch directory that holds those files, with "--dir <location>" before the
// arguments, and logs in to the server itself.
#ifndef DOVEK_TESTS_TOOL_TOOL_FIXTURE_H_
#define DOVEK_TESTS_TOOL_TOOL_FIXTURE_H_

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dovek.h"
#include "test_location.h"
#include "tool_runner.h"

namespace dovek::test {

class ToolTest : public ::testing::Test {
 protected:
  ToolResult Run(const std::vector<std::string>& arguments, const std::string& input = "",
                 bool terminal_stderr = false) {
    return RunTool(AtLocation(arguments), directory().path(), input, terminal_stderr);
  }

  // Runs a command that must succeed and returns its standard output.
  std::string RunOk(const std::vector<std::string>& arguments, const std::string& input = "") {
    ToolResult result = Run(arguments, input);
    EXPECT_EQ(result.exit_status, 0) << "stderr: " << result.err;
    return result.out;
  }

  // The arguments as the tool gets them: on a server with "--dir <location>" in front, unless
  // they name a directory of their own.
  std::vector<std::string> AtLocation(const std::vector<std::string>& arguments) const {
    if (!location_.on_server()) return arguments;
    for (const std::string& argument : arguments) {
      if (argument == "--dir") return arguments;
    }
    std::vector<std::string> located{"--dir", location_.path()};
    located.insert(located.end(), arguments.begin(), arguments.end());
    return located;
  }

  // A local file of the tool's working directory.
  void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream(directory().File(name), std::ios::binary) << content;
  }

  std::string ReadFile(const std::string& name) {
    std::ifstream in(directory().File(name), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // Makes `client` ready to use the tool's collections, as the tool is: logged in on a server,
  // and with the location as its current directory.
  void Enter(DovekClient& client) const {
    ASSERT_EQ(EnterLocation(client, location_), Dovek::STATUS_CODE_SUCCESS);
  }

  // Whether the engine finds anything by the name in the tool's directory: only a name with
  // nothing behind it opens with FILE_NOT_FOUND.
  bool Exists(const std::string& name) const {
    DovekClient client;
    Enter(client);
    DovekFile file;
    const Dovek::StatusCode status = client.FileOpen(
        &file, name.c_str(), nullptr, Dovek::OPEN_MODE_READ_ONLY, Dovek::LOCATION_MODE_DEFAULT);
    if (status == Dovek::STATUS_CODE_SUCCESS) client.FileClose(&file);
    return status != Dovek::STATUS_CODE_FILE_NOT_FOUND;
  }

  // A file in the tool's directory that is no collection: locally a text, on a server (where
  // every name is an engine file) an engine file of fixed 8-byte records. ForeignFileIsIntact
  // tells whether it is still as made.
  void PlantForeignFile(const std::string& name) {
    if (!location_.on_server()) {
      WriteFile(name, kForeignText);
      return;
    }
    DovekClient client;
    Enter(client);
    DovekFileAttributes attributes;
    ASSERT_EQ(attributes.SetFixedRecordLength(8), Dovek::STATUS_CODE_SUCCESS);
    ASSERT_EQ(client.FileCreate(&attributes, name.c_str(), Dovek::CREATE_MODE_NO_OVERWRITE,
                                Dovek::LOCATION_MODE_DEFAULT),
              Dovek::STATUS_CODE_SUCCESS);
  }
  bool ForeignFileIsIntact(const std::string& name) {
    if (!location_.on_server()) return ReadFile(name) == kForeignText;
    DovekClient client;
    Enter(client);
    DovekFile file;
    if (client.FileOpen(&file, name.c_str(), nullptr, Dovek::OPEN_MODE_READ_ONLY,
                        Dovek::LOCATION_MODE_DEFAULT) != Dovek::STATUS_CODE_SUCCESS) {
      return false;
    }
    DovekFileInformation information;
    const bool intact = file.GetInformation(&information) == Dovek::STATUS_CODE_SUCCESS &&
                        information.GetFixedRecordLength() == 8 &&
                        information.GetRecordCount() == 0;
    client.FileClose(&file);
    return intact;
  }

  // The tool's working directory, on this machine.
  const TempDirectory& directory() const { return location_.local_directory(); }
  const TestLocation& location() const { return location_; }

 private:
  static constexpr const char* kForeignText = "just some text\n";

  TestLocation location_;
};

}  // namespace dovek::test

#endif  // DOVEK_TESTS_TOOL_TOOL_FIXTURE_H_
