// import and export: the three input layouts, bad documents with their line numbers, stopping,
// batches, and a real file of the iso-codes package.
#include <dovek.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tool_fixture.h"

namespace dovek::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every test starts with an empty collection "items". Input is written to a file or passed on
// standard input, then imported; the summary is read from standard output and the complaints from
// standard error. What was stored is checked with separate export and query commands. Tests that
// loop over a table drop the collection for each case, so that counts do not add up from one case
// to the next.
class ImportExportTest : public ToolTest {
 protected:
  void SetUp() override { RunOk({"create", "items"}); }
};

// The JSON Lines case also holds a blank line, a carriage return before a newline and spaces
// around a document; none of these may count as a document or as a fault. A line that is itself an
// array, such as [1], is one document, whereas a single array around the whole input is taken
// apart.
TEST_F(ImportExportTest, EveryLayoutImportsItsDocumentsInOrder) {
  struct Case {
    const char* layout;
    const char* input;
  } cases[] = {
      {"JSON Lines", "{\"n\": 1}\n\n{\"n\": 2}\r\n  {\"n\": 3}  \n"},
      {"JSON Lines of arrays", "[1]\n[2]\n[3]\n"},
      {"array", "[\n  {\"n\": 1},\n  {\"n\": 2},\n  {\"n\": 3}\n]\n"},
      {"array on one line", "[{\"n\":1},{\"n\":2},{\"n\":3}]"},
      {"object with one array",
       "{\n  \"list\": [\n    {\"n\": 1}, {\"n\": 2},\n    {\"n\": 3}]\n}"},
      {"byte order mark", "\xEF\xBB\xBF[{\"n\": 1}, {\"n\": 2}, {\"n\": 3}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    RunOk({"drop", "items"});
    RunOk({"create", "items"});
    WriteFile("input.json", c.input);
    EXPECT_EQ(RunOk({"import", "items", "input.json"}), "imported 3 documents into 'items'\n");
    // The cases are compared by count inside the loop. The export after it sees only the documents
    // of the last case, the one with the byte order mark.
    EXPECT_EQ(RunOk({"query", "items", "{}", "--count"}), "3\n");
  }
  // The documents are stored on one line each, their values untouched.
  EXPECT_THAT(SplitLines(RunOk({"export", "items"})),
              ElementsAre("{\"n\":1}", "{\"n\":2}", "{\"n\":3}"));
}

TEST_F(ImportExportTest, AnObjectThatIsNotAWrapperIsOneDocument) {
  // An object is unwrapped only if its one member is an array of documents. The second member,
  // "other", makes this object a document itself, whether it stands on one line or is spread over
  // several.
  const char* cases[] = {"{\"list\": [1, 2], \"other\": true}",
                         "{\n  \"list\": [1, 2],\n  \"other\": true\n}\n"};
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    RunOk({"drop", "items"});
    RunOk({"create", "items"});
    WriteFile("input.json", input);
    EXPECT_EQ(RunOk({"import", "items", "input.json"}), "imported 1 documents into 'items'\n");
    EXPECT_EQ(RunOk({"export", "items"}), "{\"list\":[1,2],\"other\":true}\n");
  }
}

TEST_F(ImportExportTest, BadLinesAreReportedWithTheirLineAndSkipped) {
  WriteFile("input.jsonl", "{\"n\": 1}\n{\"n\": }\n{\"n\": 3}\nnot json\n{\"n\": 5}\n");
  ToolResult result = Run({"import", "items", "input.jsonl"});
  // A partial import still ends in 1, although the three good documents are stored, so that a
  // script notices the two that are missing.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "imported 3 documents into 'items', 2 bad\n");
  EXPECT_THAT(result.err, HasSubstr("input.jsonl:2: not valid JSON"));
  EXPECT_THAT(result.err, HasSubstr("input.jsonl:4: not valid JSON"));
  EXPECT_THAT(result.err, HasSubstr("skipped"));
  EXPECT_THAT(SplitLines(RunOk({"export", "items"})),
              ElementsAre("{\"n\":1}", "{\"n\":3}", "{\"n\":5}"));
}

TEST_F(ImportExportTest, BadElementOfAnArrayIsSkippedByItsLine) {
  // The bad element is well bracketed, so its end can be found and the import goes on with the
  // element after it. Compare the broken arrays below, where the import has to stop.
  WriteFile("input.json", "[\n  {\"n\": 1},\n  {\"n\": tru},\n  {\"n\": 3}\n]\n");
  ToolResult result = Run({"import", "items", "input.json"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.err, HasSubstr("input.json:3: not valid JSON"));
  EXPECT_EQ(RunOk({"query", "items", "{}", "--count"}), "2\n");
}

TEST_F(ImportExportTest, StopOnErrorKeepsWhatWasImportedBefore) {
  WriteFile("input.jsonl", "{\"n\": 1}\n{\"n\": 2}\n{oops\n{\"n\": 4}\n");
  // With a batch size of 1 the first two documents do not wait in a half-filled batch when the
  // third line stops the import.
  ToolResult result =
      Run({"import", "items", "input.jsonl", "--stop-on-error", "--batch-size", "1"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.err, HasSubstr("input.jsonl:3: not valid JSON"));
  EXPECT_THAT(result.err, HasSubstr("import stopped"));
  EXPECT_EQ(result.out, "imported 2 documents into 'items', 1 bad, stopped early\n");
  EXPECT_THAT(SplitLines(RunOk({"export", "items"})), ElementsAre("{\"n\":1}", "{\"n\":2}"));
}

TEST_F(ImportExportTest, BrokenArrayStopsWhereDocumentsCannotBeToldApart) {
  struct Case {
    const char* input;
    const char* message;
    const char* exported;
  } cases[] = {
      {"[\n{\"n\": 1},\n{\"n\": 2}\n{\"n\": 3}\n]", "input.json:4: expected ',' or ']'",
       "{\"n\":1}\n{\"n\":2}\n"},
      {"[\n{\"n\": 1},\n{\"n\": [2}\n]", "input.json:3: this element does not end", "{\"n\":1}\n"},
      {"[\n{\"n\": 1},\n{\"n\": 2}", "the array is not closed", "{\"n\":1}\n{\"n\":2}\n"},
      {"[\n{\"n\": 1}\n] extra", "input.json:3: unexpected text after the documents",
       "{\"n\":1}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    RunOk({"drop", "items"});
    RunOk({"create", "items"});
    WriteFile("input.json", c.input);
    ToolResult result = Run({"import", "items", "input.json"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_EQ(RunOk({"export", "items"}), c.exported);
  }
}

TEST_F(ImportExportTest, BatchesAndLongDocumentsKeepEveryReadableDocument) {
  // 7 documents in batches of 3. Number 4 needs more than one record write of the store but
  // can still be read back; number 6 is longer than the store can hand back, and would stop
  // every later query of the collection, so it is refused.
  auto document = [](int n, size_t length) {
    std::string head = "{\"n\":" + std::to_string(n) + ",\"pad\":\"";  // already compact
    // The 2 stands for the closing quote and brace, so the document has exactly the given length.
    // For n = 1 and length 40 the head has 14 characters, which leaves 24 for the padding. A
    // length below the head plus 2 would wrap around, as the arithmetic is unsigned.
    return head + std::string(length - head.size() - 2, 'x') + "\"}";
  };
  std::string input;
  for (int n = 1; n <= 7; ++n) {
    // The two long documents lie one byte apart, on either side of the limit: 61439 bytes is the
    // longest text accepted, 61440 the shortest refused.
    size_t length = n == 4 ? 61439 : n == 6 ? 61440 : 40;
    input += document(n, length) + "\n";
  }
  WriteFile("input.jsonl", input);
  ToolResult result = Run({"import", "items", "input.jsonl", "--batch-size", "3"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "imported 6 documents into 'items', 1 bad\n");
  EXPECT_THAT(result.err, HasSubstr("input.jsonl:6: too long: 61440 bytes"));

  // The three matches are numbers 4, 5 and 7, since number 6 was refused. The query also has to
  // read the long number 4 to get to the ones after it.
  EXPECT_EQ(RunOk({"query", "items", R"({"n": {"$gte": 4}})", "--count"}), "3\n");
  std::vector<std::string> ids = SplitLines(RunOk({"query", "items", "{}", "--ids"}));
  ASSERT_EQ(ids.size(), 6u);
  // Identifiers are listed in the order of import, so index 3 is document 4. The size check before
  // this keeps the index in range.
  EXPECT_EQ(RunOk({"get", "items", ids[3]}), document(4, 61439) + "\n");

  ToolResult put = Run({"put", "items", document(8, 70000)});
  EXPECT_EQ(put.exit_status, 1);
  EXPECT_THAT(put.err, HasSubstr("too long: 70000 bytes"));
}

TEST_F(ImportExportTest, ExportHandsOutDocumentsTooLongForQueries) {
  RunOk({"put", "items", R"({"n": 1})"});
  std::string big = "{\"big\":\"" + std::string(70000, 'x') + "\"}";
  {
    // The library refuses such a text, but a program writing the records through the engine
    // directly may store one in the document layout.
    DovekClient client;
    Enter(client);
    DovekFile items;
    ASSERT_EQ(client.FileOpen(&items, "items.dvk", nullptr, Dovek::OPEN_MODE_NORMAL,
                              Dovek::LOCATION_MODE_DEFAULT),
              0);
    const int32_t json_length = static_cast<int32_t>(big.size() + 1);
    // The fields are the identifier, the length of the text with its zero byte, its offset right
    // behind the 20-byte header, and the length and offset of an empty binary part. The text here
    // has 70010 bytes, so the length is 70011 and the last offset 70031.
    const int32_t fields[5] = {0, json_length, 20, 0, 20 + json_length};
    unsigned char header[20];
    for (int i = 0; i < 20; ++i) {
      // Writes the fields in little-endian order whatever the byte order of the machine: i / 4
      // picks the field and i % 4 the byte in it. For i = 5 that is the second byte of the text
      // length, 70011 >> 8, cut to 17.
      header[i] = static_cast<unsigned char>(static_cast<uint32_t>(fields[i / 4]) >> (8 * (i % 4)));
    }
    // The record is created with the header alone and the text is appended after it, which puts
    // the text at the offset 20 that the header states.
    EXPECT_EQ(items.RecordCreate(header, 20), 0);
    EXPECT_EQ(items.RecordAppendChunk(big.c_str(), json_length), 0);
    EXPECT_EQ(client.FileClose(&items), 0);
  }
  // A document behind the long one shows whether export carries on past it, while the query below
  // fails.
  RunOk({"put", "items", R"({"n": 3})"});

  ToolResult query = Run({"query", "items", "{}"});
  EXPECT_EQ(query.exit_status, 1);
  EXPECT_THAT(query.err, HasSubstr("(status 2000)"));
  EXPECT_THAT(SplitLines(RunOk({"export", "items"})), ElementsAre("{\"n\":1}", big, "{\"n\":3}"));
}

TEST_F(ImportExportTest, ImportFromStandardInputAndExportRoundTrip) {
  EXPECT_EQ(RunOk({"import", "items", "-"}, "{\"a\": \"x y\"}\n{\"b\": [1, 2.50]}\n"),
            "imported 2 documents into 'items'\n");
  std::string exported = RunOk({"export", "items"});
  EXPECT_EQ(exported, "{\"a\":\"x y\"}\n{\"b\":[1,2.50]}\n");
  RunOk({"create", "copy"});
  RunOk({"import", "copy", "-"}, exported);
  // Export writes JSON Lines that are already compact, so importing them and exporting again must
  // give the same bytes, including the trailing zero of 2.50.
  EXPECT_EQ(RunOk({"export", "copy"}), exported);
}

TEST_F(ImportExportTest, MissingInputOrCollectionFails) {
  ToolResult no_file = Run({"import", "items", "no-such-file.json"});
  EXPECT_EQ(no_file.exit_status, 1);
  EXPECT_THAT(no_file.err, HasSubstr("cannot open 'no-such-file.json'"));
  // The failed import must not leave an empty file under the name of its input.
  EXPECT_FALSE(std::filesystem::exists(directory().File("no-such-file.json")));
  WriteFile("input.jsonl", "{}\n");
  EXPECT_EQ(Run({"import", "items"}).exit_status, 2);
  EXPECT_EQ(Run({"import", "items", "input.jsonl", "--batch-size", "0"}).exit_status, 2);
  ToolResult no_export = Run({"export", "missing"});
  EXPECT_EQ(no_export.exit_status, 1);
  EXPECT_THAT(no_export.err, HasSubstr("cannot open the collection 'missing'"));
}

TEST_F(ImportExportTest, ImportCreatesAMissingCollectionAndSaysSo) {
  WriteFile("input.jsonl", "{\"n\": 1}\n");
  EXPECT_EQ(RunOk({"import", "fresh", "input.jsonl"}),
            "created the collection 'fresh'\nimported 1 documents into 'fresh'\n");
  // The second import adds to the existing collection and does not mention creating it. The same
  // document is stored twice, so the count below is 2.
  EXPECT_EQ(RunOk({"import", "fresh", "input.jsonl"}), "imported 1 documents into 'fresh'\n");
  EXPECT_EQ(RunOk({"query", "fresh", "{}", "--count"}), "2\n");
  // A file that is not the tool's collection is neither created over nor written to.
  PlantForeignFile("other.dvk");
  ToolResult other = Run({"import", "other", "input.jsonl"});
  EXPECT_EQ(other.exit_status, 1);
  // The foreign file has the collection suffix, so the name is taken. Import may neither treat it
  // as missing and create a collection over it nor add documents to it.
  EXPECT_TRUE(ForeignFileIsIntact("other.dvk"));
  ToolResult bad_name = Run({"import", "a/b", "input.jsonl"});
  EXPECT_EQ(bad_name.exit_status, 1);
  EXPECT_THAT(bad_name.err, HasSubstr("cannot contain '/'"));
}

TEST_F(ImportExportTest, ConcatenatedValuesAsJqPrintsThem) {
  // What `jq .` prints: one pretty-printed value after the other, arrays and scalars included.
  WriteFile("input.json",
            "{\n  \"n\": 1,\n  \"list\": [\n    1,\n    2\n  ]\n}\n{\n  \"n\": 2\n}\n[\n  "
            "3\n]\n\"four\"\n5\n");
  // The five documents are two objects, an array, a string and a number. The array [3] is stored
  // as a document here because it is one value among several, not a list around the whole input.
  EXPECT_EQ(RunOk({"import", "items", "input.json"}), "imported 5 documents into 'items'\n");
  EXPECT_THAT(SplitLines(RunOk({"export", "items"})),
              ElementsAre("{\"n\":1,\"list\":[1,2]}", "{\"n\":2}", "[3]", "\"four\"", "5"));
  // A value that does not end stops the import where it begins.
  WriteFile("broken.json", "{\n  \"n\": 1\n}\n{\n  \"n\": [2\n}\n");
  ToolResult broken = Run({"import", "items", "broken.json"});
  EXPECT_EQ(broken.exit_status, 1);
  EXPECT_THAT(broken.err, HasSubstr("broken.json:4: this value does not end"));
}

TEST_F(ImportExportTest, EncodingAndDepthFaultsNameTheirLineAndReason) {
  const std::string deepest = std::string(1000, '[') + std::string(1000, ']');
  const std::string too_deep = std::string(1001, '[') + std::string(1001, ']');
  struct Case {
    const char* fault;
    std::string document;  // the second of three, between {"n":1} and {"n":3}
    // The position in the first case counts from 1: in {"s": "a followed by the byte 0xFF, that
    // byte is the ninth.
    std::string message;   // for the second line, or empty when it is stored
  } cases[] = {
      {"a byte that starts no character", "{\"s\": \"a\xFF\"}",
       "input.jsonl:2: not valid UTF-8: byte 0xFF at character 9; skipped"},
      {"a sequence cut short", "{\"s\": \"\xC3(\"}", "not valid UTF-8: byte 0xC3"},
      {"an overlong form", "{\"s\": \"\xC0\x80\"}", "not valid UTF-8: byte 0xC0"},
      {"an encoded surrogate", "{\"s\": \"\xED\xA0\x80\"}", "not valid UTF-8: byte 0xED"},
      {"outside any string", "{\"s\": 1\xFF}", "not valid UTF-8: byte 0xFF"},
      // The parser accepts a leading zero, so the text is judged beyond it, byte by byte.
      {"behind what only the parser accepts", "{\"n\": 020, \"s\": \"\xFF\"}",
       "not valid UTF-8: byte 0xFF"},
      {"one level too deep", too_deep, "input.jsonl:2: nested deeper than 1000 levels; skipped"},
      {"too deep behind what only the parser accepts", "[020," + too_deep + "]",
       "nested deeper than 1000 levels"},
      {"a number too long for the one-pass check", "[" + std::string(70, '1') + "]", ""},
      {"the deepest nesting allowed", deepest, ""},
      {"four-byte characters", "{\"s\": \"\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9\"}", ""},
      {"what only the parser accepts", "{\"n\": 020}", ""},
      {"escapes, surrogate pairs included", R"({"s": "\u00e9\ud83d\ude00\n\"\\"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    RunOk({"drop", "items"});
    RunOk({"create", "items"});
    WriteFile("input.jsonl", "{\"n\":1}\n" + c.document + "\n{\"n\":3}\n");
    ToolResult result = Run({"import", "items", "input.jsonl"});
    EXPECT_EQ(result.exit_status, c.message.empty() ? 0 : 1) << result.err;
    // For a case that is stored the message is empty and HasSubstr matches anything, so the exit
    // status and the count carry the check there. The good documents on both sides make that count
    // 3, or 2 when the middle one is skipped.
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_EQ(RunOk({"query", "items", "{}", "--count"}), c.message.empty() ? "3\n" : "2\n");
  }
  // In a value spread over lines the fault's own line is named.
  WriteFile("input.json", "[\n  {\"n\": 1},\n  {\n    \"n\": 2,\n    \"s\": \"\xFF\"\n  }\n]\n");
  ToolResult spread = Run({"import", "items", "input.json"});
  EXPECT_THAT(spread.err, HasSubstr("input.json:5: not valid UTF-8"));
}

TEST_F(ImportExportTest, LargeInputsStreamAcrossReads) {
  // Several megabytes, so that documents straddle the reads of the input.
  constexpr int kDocuments = 40000;
  std::string lines, array = "[\n";
  for (int n = 0; n < kDocuments; ++n) {
    // The padding runs from 0 to 96 characters, so the documents differ in length and the ends of
    // the reads fall at varying places inside them.
    const std::string document = "{\"n\": " + std::to_string(n) + ", \"pad\": \"" +
                                 std::string(static_cast<size_t>(n % 97), 'p') + "\"}";
    lines += document + "\n";
    array += "  " + document + (n + 1 < kDocuments ? ",\n" : "\n]\n");
  }
  // The last document as export writes it, without the spaces of the input. 39999 % 97 is 35, so
  // it ends in 35 letters.
  const std::string last_line = "{\"n\":" + std::to_string(kDocuments - 1) + ",\"pad\":\"" +
                                std::string((kDocuments - 1) % 97, 'p') + "\"}";
  for (const std::string* input : {&lines, &array}) {
    SCOPED_TRACE(input == &lines ? "JSON Lines" : "array");
    // The collection is not created again here: import does that, and the line saying so is part
    // of the output expected below.
    RunOk({"drop", "items"});
    WriteFile("input.json", *input);
    EXPECT_EQ(RunOk({"import", "items", "input.json"}),
              "created the collection 'items'\nimported " + std::to_string(kDocuments) +
                  " documents into 'items'\n");
    EXPECT_EQ(RunOk({"query", "items", R"({"n": {"$gte": 0}})", "--count"}),
              std::to_string(kDocuments) + "\n");
    const std::vector<std::string> exported = SplitLines(RunOk({"export", "items"}));
    ASSERT_FALSE(exported.empty());
    EXPECT_EQ(exported.back(), last_line);
  }
  // A line longer than the reader holds is refused as too long, and the next one is read.
  WriteFile("input.json", "{\"n\":1}\n\"" + std::string(5 << 20, 'x') + "\"\n{\"n\":3}\n");
  ToolResult long_line = Run({"import", "items", "input.json"});
  EXPECT_EQ(long_line.exit_status, 1);
  EXPECT_THAT(long_line.err, HasSubstr("input.json:2: too long: more than 4194304 bytes"));
  EXPECT_THAT(long_line.out, HasSubstr("imported 2 documents"));
}

TEST_F(ImportExportTest, ProgressBarIsDrawnOnlyWhenStandardErrorIsATerminal) {
  std::string input;
  for (int n = 0; n < 500; ++n) input += "{\"n\": " + std::to_string(n) + "}\n";
  WriteFile("input.jsonl", input + "{bad\n");

  ToolResult terminal = Run({"import", "items", "input.jsonl"}, "", /*terminal_stderr=*/true);
  EXPECT_EQ(terminal.exit_status, 1);
  EXPECT_THAT(terminal.err, HasSubstr("] 100%  500 documents"));
  EXPECT_THAT(terminal.err, HasSubstr("input.jsonl:501: not valid JSON"));
  // The summary stays on the standard output, apart from the bar.
  EXPECT_EQ(terminal.out, "imported 500 documents into 'items', 1 bad\n");

  ToolResult piped = Run({"import", "items", "input.jsonl"});
  // The bar is recognised by its bracket and by the carriage return. The message about the bad
  // line contains neither, so finding one of them would mean that a bar was drawn into the pipe.
  EXPECT_EQ(piped.err.find('['), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find('\r'), std::string::npos);
}

TEST_F(ImportExportTest, ImportsTheSubdivisionsOfIso3166) {
  const char* path = "/usr/share/iso-codes/json/iso_3166-2.json";
  // Leaves the test at once, so a machine without the package reports it as skipped and not as
  // failed.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the iso-codes package is not installed";
  ToolResult result = Run({"import", "items", path});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // This number and the 38 cantons below are taken from the installed data, so a release of the
  // package with other entries needs other numbers here.
  EXPECT_EQ(result.out, "imported 5127 documents into 'items'\n");
  EXPECT_EQ(result.err, "");  // standard error is not a terminal here: no progress bar
  EXPECT_EQ(RunOk({"query", "items", R"({"type": "Canton"})", "--count"}), "38\n");
  EXPECT_EQ(RunOk({"query", "items", R"({"code": "CH-GE"})"}),
            "{\"code\":\"CH-GE\",\"name\":\"Genève\",\"type\":\"Canton\"}\n");
}

}  // namespace
}  // namespace dovek::test
