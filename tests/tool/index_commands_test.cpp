// index create|drop|list and the field indexes in info, through the real binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_fixture.h"

namespace dovek::test {
namespace {

using ::testing::HasSubstr;

class IndexCommandsTest : public ToolTest {
 protected:
  void SetUp() override {
    WriteFile("people.jsonl",
              "{\"uid\":1,\"tags\":[\"a\"]}\n{\"uid\":2}\n{\"uid\":3,\"tags\":\"b\"}\n");
    RunOk({"import", "people", "people.jsonl"});
  }
};

TEST_F(IndexCommandsTest, CreateListQueryAndDrop) {
  RunOk({"index", "create", "people", "uid"});
  RunOk({"index", "create", "people", "tags"});
  const std::string listed = RunOk({"index", "list", "people"});
  EXPECT_THAT(listed, HasSubstr("uid                  current         3        0"));
  EXPECT_THAT(listed, HasSubstr("tags                 current         0        2"));
  EXPECT_EQ(RunOk({"query", "people", R"({"uid": 2})"}), "{\"uid\":2}\n");
  EXPECT_THAT(RunOk({"info", "people"}), HasSubstr("field indexes"));
  EXPECT_THAT(RunOk({"info", "people", "--json"}), HasSubstr("\"fieldIndexes\""));
  RunOk({"index", "drop", "people", "tags"});
  EXPECT_THAT(RunOk({"index", "list", "people"}), ::testing::Not(HasSubstr("tags")));
  // A renamed collection keeps its index; a dropped one takes the index file along.
  RunOk({"rename", "people", "folk"});
  EXPECT_THAT(RunOk({"index", "list", "folk"}), HasSubstr("uid"));
  RunOk({"drop", "folk"});
  EXPECT_EQ(ReadFile("folk.dvk.index"), "");
}

TEST_F(IndexCommandsTest, RefusalsExitWithOneAndSayWhy) {
  RunOk({"index", "create", "people", "uid"});
  ToolResult twice = Run({"index", "create", "people", "uid"});
  EXPECT_EQ(twice.exit_status, 1);
  EXPECT_THAT(twice.err, HasSubstr("has an index of 'uid' already"));
  ToolResult missing = Run({"index", "drop", "people", "name"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_THAT(missing.err, HasSubstr("has no index of 'name'"));
  EXPECT_EQ(Run({"index", "create", "nobody", "uid"}).exit_status, 1);
  EXPECT_EQ(Run({"index", "create", "people"}).exit_status, 2);
}

}  // namespace
}  // namespace dovek::test
