// dovek --version: the tool's version, then the library's and the engine's as the engine
// reports them to the process the tool runs in.
#include <dovek.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tool_fixture.h"

namespace dovek::test {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

class VersionTest : public ToolTest {};

std::string Line(Dovek::VersionType type, int32_t number, int32_t revision) {
  return std::string(Dovek::VersionTypeToString(type)) + " " + std::to_string(number) + "." +
         std::to_string(revision);
}

TEST_F(VersionTest, PrintsTheToolsTheLibrarysAndTheEnginesVersions) {
  DovekClient client;
  DovekVersion version;
  ASSERT_EQ(client.GetVersion(&version, nullptr), Dovek::STATUS_CODE_SUCCESS);
  const std::string library = Line(version.GetClientVersionType(), version.GetClientVersionNumber(),
                                   version.GetClientRevisionNumber());
  const std::string engine = Line(version.GetLocalVersionType(), version.GetLocalVersionNumber(),
                                  version.GetLocalRevisionNumber());
  // Also where a command follows: the version is all that happens.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{"--version", "list"}}) {
    SCOPED_TRACE(arguments.size());
    ToolResult result = Run(arguments);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_THAT(SplitLines(result.out),
                ElementsAre(MatchesRegex("dovek [0-9]+\\.[0-9]+\\.[0-9]+"), library, engine));
  }
}

}  // namespace
}  // namespace dovek::test
