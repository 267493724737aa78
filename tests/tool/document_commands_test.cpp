// put, get, update and delete, run as a user runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tool_fixture.h"

namespace dovek::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Every test starts with an empty collection "notes". Put stores a document and returns its
// identifier in a form that can go straight into the next command. Tests that expect a failure use
// Run, then export the collection to see what is really stored.
class DocumentCommandsTest : public ToolTest {
 protected:
  void SetUp() override { RunOk({"create", "notes"}); }

  // Stores a document and returns the identifier the tool printed.
  std::string Put(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"put", "notes"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::string out = RunOk(arguments);
    EXPECT_EQ(out.back(), '\n');
    // The tool ends the identifier with a newline, which is cut off here so that the result can
    // serve as an argument: "1\n" becomes "1".
    return out.substr(0, out.size() - 1);
  }
};

TEST_F(DocumentCommandsTest, PutGetUpdateDelete) {
  std::string first = Put({R"({"title": "first", "n": 1.50})"});
  std::string second = Put({"[1, 2, 3]"});
  EXPECT_NE(first, second);

  // The text comes back byte for byte as it was given.
  EXPECT_EQ(RunOk({"get", "notes", first}), "{\"title\": \"first\", \"n\": 1.50}\n");
  EXPECT_EQ(RunOk({"get", "notes", second}), "[1, 2, 3]\n");

  EXPECT_EQ(RunOk({"update", "notes", first, R"({"title": "changed"})"}), "");
  EXPECT_EQ(RunOk({"get", "notes", first}), "{\"title\": \"changed\"}\n");

  EXPECT_EQ(RunOk({"delete", "notes", second}), "");
  ToolResult gone = Run({"get", "notes", second});
  EXPECT_EQ(gone.exit_status, 1);
  EXPECT_THAT(gone.err, HasSubstr("cannot read document " + second));
  // Unlike get, export writes each document compactly, so the space after the colon is gone. The
  // single line also shows that the deleted document is not exported.
  EXPECT_EQ(RunOk({"export", "notes"}), "{\"title\":\"changed\"}\n");
}

TEST_F(DocumentCommandsTest, DocumentTextFromStandardInput) {
  // The argument "-" makes put read the document from standard input, which is the second
  // parameter of RunOk.
  std::string id = RunOk({"put", "notes", "-"}, "{\n  \"from\": \"stdin\"\n}\n");
  id.pop_back();
  EXPECT_EQ(RunOk({"query", "notes", R"({"from": "stdin"})", "--ids"}), id + "\n");
}

TEST_F(DocumentCommandsTest, BinaryPartRoundTripsAndSurvivesAnUpdate) {
  // The length is given because the bytes begin and end with a zero. Without it the string would
  // be built as a C string and stop at the first byte, leaving it empty.
  std::string bytes("\x00\x01\xff binary\n\x00", 12);
  WriteFile("blob.bin", bytes);
  std::string id = Put({R"({"has": "blob"})", "--binary", "blob.bin"});

  // Each read in this test writes to a file name of its own, so a file left by an earlier step
  // cannot satisfy a later check.
  RunOk({"get", "notes", id, "--binary-out", "out.bin"});
  EXPECT_EQ(ReadFile("out.bin"), bytes);

  // Changing the text alone keeps the binary part.
  RunOk({"update", "notes", id, R"({"has": "blob", "v": 2})"});
  RunOk({"get", "notes", id, "--binary-out", "kept.bin"});
  EXPECT_EQ(ReadFile("kept.bin"), bytes);

  RunOk({"update", "notes", id, R"({"v": 3})", "--drop-binary"});
  RunOk({"get", "notes", id, "--binary-out", "dropped.bin"});
  EXPECT_EQ(ReadFile("dropped.bin"), "");
}

TEST_F(DocumentCommandsTest, InvalidDocumentsAreRefusedAndNothingIsStored) {
  const char* cases[] = {"{\"a\": }", "", "   ", "{\"a\": 1} trailing", "[1, 2"};
  for (const char* json : cases) {
    SCOPED_TRACE(json);
    ToolResult result = Run({"put", "notes", json});
    EXPECT_EQ(result.exit_status, 1);
    // Only the common start of the message is checked, since the cases range from empty text to an
    // array that is not closed.
    EXPECT_THAT(result.err, HasSubstr("dovek: the document is"));
    EXPECT_THAT(result.out, IsEmpty());
  }
  std::string id = Put({R"({"kept": true})"});
  ToolResult update = Run({"update", "notes", id, "{broken"});
  EXPECT_EQ(update.exit_status, 1);
  EXPECT_THAT(update.err, HasSubstr("not valid JSON at character"));
  // One exported line proves two things: none of the refused puts left a document, and the refused
  // update kept the old text.
  EXPECT_EQ(RunOk({"export", "notes"}), "{\"kept\":true}\n");
}

TEST_F(DocumentCommandsTest, MissingDocumentsAndCollectionsFail) {
  // The file must exist so that the update with --binary fails because of document 99 and not
  // because of its input file.
  WriteFile("blob.bin", "x");
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"get", "notes", "99"}, "cannot read document 99 of 'notes'"},
      {{"get", "notes", "99", "--binary-out", "x.bin"}, "cannot read document 99"},
      {{"update", "notes", "99", "{}"}, "document 99 of 'notes'"},
      {{"update", "notes", "99", "{}", "--binary", "blob.bin"}, "cannot update document 99"},
      {{"delete", "notes", "99"}, "cannot delete document 99 of 'notes'"},
      {{"put", "missing", "{}"}, "cannot open the collection 'missing'"},
      {{"get", "missing", "1"}, "cannot open the collection 'missing'"},
      {{"put", "notes", "{}", "--binary", "no-such-file"}, "cannot open 'no-such-file'"},
  };
  for (const Case& c : cases) {
    // The label reads three arguments, so a case added to the table needs at least three.
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments[2]);
    ToolResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_THAT(result.out, IsEmpty());
  }
  EXPECT_EQ(RunOk({"export", "notes"}), "");
}

// 4294967301 is 2^32 + 5. Cut down to 32 bits it would become 5 and name a different document, so
// it has to be refused as an argument.
TEST_F(DocumentCommandsTest, UsageErrorsOfDocumentCommands) {
  const std::vector<std::string> cases[] = {
      {"put", "notes"},
      {"get", "notes"},
      {"get", "notes", "4294967301"},  // beyond the 32-bit identifiers the store keeps
      {"update", "notes", "1"},
      {"update", "notes", "1", "{}", "--binary", "a", "--drop-binary"},
      {"delete", "notes", "x"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments[0] + " " + arguments.back());
    // The collection exists but is empty, so an update or delete that got as far as looking for
    // its document would end in 1. A 2 shows that it stopped at the arguments.
    EXPECT_EQ(Run(arguments).exit_status, 2);
  }
}

}  // namespace
}  // namespace dovek::test
