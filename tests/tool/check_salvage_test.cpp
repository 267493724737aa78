// check and salvage on collection files damaged from outside (pages overwritten with garbage,
// a file cut short), and the reads that must still reach the documents that are intact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace dovek::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr int kDocuments = 60;
constexpr size_t kPage = 4096;

// Document n has a marker found nowhere else in the file, and texts of many sizes, so that the
// documents spread over several pages.
std::string Document(int n) {
  return "{\"n\":" + std::to_string(n) + ",\"marker\":\"doc-" + std::to_string(n) +
         "-end\",\"s\":\"" + std::string(static_cast<size_t>(n * 20), 'q') + "\"}";
}

class CheckSalvageTest : public ToolTest {
 protected:
  void SetUp() override {
    std::string lines;
    for (int n = 1; n <= kDocuments; ++n) lines += Document(n) + "\n";
    WriteFile("documents.jsonl", lines);
    RunOk({"create", "notes"});
    RunOk({"import", "notes", "documents.jsonl"});
    WriteFile("blob.bin", std::string("\x00\x01\xff binary", 10));
    binary_id_ = std::stoi(RunOk({"put", "notes", R"({"has": "blob"})", "--binary", "blob.bin"}));
    if (location().on_server()) return;  // the bytes are those of a file on local disk
    original_ = ReadFile("notes.dvk");
    ASSERT_GT(original_.size(), 8 * kPage);
  }

  // What a collection holds: the bytes of its file on local disk, or its export on a server.
  std::string Snapshot(const std::string& name) {
    return location().on_server() ? RunOk({"export", name}) : ReadFile(name + ".dvk");
  }

  // The file with page `page` (from 0) overwritten with garbage.
  std::string WithPageGarbled(size_t page) const {
    std::string bytes = original_;
    for (size_t at = page * kPage; at < (page + 1) * kPage && at < bytes.size(); ++at) {
      bytes[at] = static_cast<char>((at * 7 + 13) % 251);
    }
    return bytes;
  }

  // The page that holds document n's text (its marker occurs once in the file).
  size_t PageOfDocument(int n) const {
    const std::string marker = "doc-" + std::to_string(n) + "-end";
    const size_t at = original_.find(marker);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(original_.find(marker, at + 1), std::string::npos) << "marker found twice";
    return at / kPage;
  }

  // The page (from 0) of the collection's index, as SQLite lays out the file.
  size_t PageOfIndex() {
    sqlite3* db = nullptr;
    EXPECT_EQ(
        sqlite3_open_v2(directory().File("notes.dvk").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'dovek_index_0'", -1,
                       &statement, nullptr);
    size_t page = 0;
    if (sqlite3_step(statement) == SQLITE_ROW) page = sqlite3_column_int(statement, 0) - 1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    EXPECT_GT(page, 0u);
    return page;
  }

  void Damage(const std::string& bytes) {
    WriteFile("notes.dvk", bytes);
    for (const char* suffix : {"-wal", "-shm"})
      std::remove(directory().File("notes.dvk" + std::string(suffix)).c_str());
  }

  std::string original_;
  int binary_id_ = 0;
};

// The identifiers after "lost N documents: " in a salvage report.
std::set<int> LostIdentifiers(const std::string& report) {
  std::set<int> lost;
  const std::string intro = "documents: ";
  const size_t at = report.find(intro);
  if (at == std::string::npos) return lost;
  std::istringstream list(
      report.substr(at + intro.size(), report.find('\n', at) - at - intro.size()));
  for (std::string item; std::getline(list, item, ',');) lost.insert(std::stoi(item));
  return lost;
}

TEST_F(CheckSalvageTest, CheckReportsASoundFileAndTheFindingsOfADamagedOne) {
  ToolResult sound = Run({"check", "notes"});
  EXPECT_EQ(sound.exit_status, 0) << sound.err;
  EXPECT_THAT(sound.out, HasSubstr("ok: 61 records"));
  // A missing file and one that is no collection are not checked. A text is no engine file;
  // a server's foreign file is an engine file of another layout, sound but no collection.
  PlantForeignFile("text.dvk");
  for (const char* name : {"missing", "text"}) {
    SCOPED_TRACE(name);
    ToolResult result = Run({"check", name});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err, HasSubstr(location().on_server() && std::string(name) == "text"
                                          ? "'text.dvk' is an engine file but not a collection"
                                          : "cannot check the collection"));
  }

  DOVEK_LOCAL_ONLY("damage to the pages of a file on local disk");
  Damage(WithPageGarbled(PageOfDocument(30)));
  ToolResult damaged = Run({"check", "notes"});
  EXPECT_EQ(damaged.exit_status, 1);
  EXPECT_THAT(damaged.out, Not(IsEmpty()));
  EXPECT_THAT(damaged.out, Not(HasSubstr("ok:")));
  EXPECT_THAT(damaged.err, HasSubstr("'notes' is damaged"));
  EXPECT_THAT(damaged.err, HasSubstr("dovek salvage notes"));
  EXPECT_TRUE(ReadFile("notes.dvk") == WithPageGarbled(PageOfDocument(30)))
      << "the check changed the file";
}

TEST_F(CheckSalvageTest, ReadsReachTheIntactDocumentsOfADamagedFile) {
  DOVEK_LOCAL_ONLY("damage to the pages of a file on local disk");
  const size_t damaged_page = PageOfDocument(kDocuments);
  ASSERT_NE(PageOfDocument(1), damaged_page);
  Damage(WithPageGarbled(damaged_page));
  ToolResult read = Run({"get", "notes", "1"});
  EXPECT_EQ(read.exit_status, 0) << read.err;
  EXPECT_EQ(read.out, Document(1) + "\n");
  // Reading one document walks nothing else of the file, so it cannot tell of damage
  // elsewhere: `dovek check` does.
  // A write is still refused.
  ToolResult write = Run({"put", "notes", "{}"});
  EXPECT_EQ(write.exit_status, 1);
  EXPECT_TRUE(ReadFile("notes.dvk") == WithPageGarbled(damaged_page));
}

TEST_F(CheckSalvageTest, SalvageCopiesEveryReadableDocumentAndNamesTheLostOnes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::set<int> must_lose;  // documents on the damaged page
    const char* says;         // a line the report must hold
  };
  std::vector<Case> cases = {{"intact", original_, {}, "copied 61 documents"}};
  // Damage to the pages of a file is on local disk only; a server's file is salvaged whole.
  if (!location().on_server()) {
    cases.push_back({"the last document's page",
                     WithPageGarbled(PageOfDocument(kDocuments)),
                     {kDocuments},
                     "unreadable stretches of the file: 1"});
    cases.push_back({"a middle page",
                     WithPageGarbled(PageOfDocument(30)),
                     {30},
                     "unreadable stretches of the file: 1"});
    cases.push_back(
        {"the index", WithPageGarbled(PageOfIndex()), {}, "the index could not be read"});
  }
  const std::string intact = Snapshot("notes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!location().on_server()) Damage(c.bytes);
    Run({"drop", "saved"});
    ToolResult result = Run({"salvage", "notes", "saved"});
    const bool whole = c.must_lose.empty() && std::string(c.name) == "intact";
    EXPECT_EQ(result.exit_status, whole ? 0 : 1) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.says));
    const std::set<int> lost = LostIdentifiers(result.out);
    for (int n : c.must_lose) EXPECT_EQ(lost.count(n), 1u) << n;
    // Every document not reported lost is in the new collection, under its identifier, whole.
    int copied = 0;
    for (int n = 1; n <= kDocuments; ++n) {
      if (lost.count(n) != 0) continue;
      ToolResult got = Run({"get", "saved", std::to_string(n)});
      EXPECT_EQ(got.out, Document(n) + "\n") << n << ": " << got.err;
      ++copied;
    }
    if (lost.count(binary_id_) == 0) {
      ++copied;
      RunOk({"get", "saved", std::to_string(binary_id_), "--binary-out", "copy.bin"});
      EXPECT_EQ(ReadFile("copy.bin"), ReadFile("blob.bin"));
    }
    EXPECT_THAT(result.out, HasSubstr("copied " + std::to_string(copied) + " documents"));
    // The damaged file is only read, and the new collection takes new documents under
    // identifiers that no lost document had.
    EXPECT_TRUE(location().on_server() ? Snapshot("notes") == intact
                                       : ReadFile("notes.dvk") == c.bytes);
    EXPECT_EQ(RunOk({"put", "saved", "{}"}), std::to_string(binary_id_ + 1) + "\n");
    EXPECT_EQ(Run({"check", "saved"}).exit_status, 0);
  }
}

// A file cut short (a full disk, a copy that stopped) is read up to the cut: every document on a
// page before it is copied whole, and the damaged file is left exactly as it was.
TEST_F(CheckSalvageTest, SalvageOfAFileCutShortCopiesWhatLiesBeforeTheCut) {
  DOVEK_LOCAL_ONLY("a file on local disk cut short");
  const size_t pages = original_.size() / kPage;
  for (size_t kept : {PageOfDocument(kDocuments / 2) + 1, pages - 1}) {
    SCOPED_TRACE(std::to_string(kept) + " of " + std::to_string(pages) + " pages kept");
    const std::string cut = original_.substr(0, kept * kPage);
    Damage(cut);
    std::remove(directory().File("saved.dvk").c_str());
    ToolResult result = Run({"salvage", "notes", "saved"});
    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    int copied = 0;
    for (int n = 1; n <= kDocuments; ++n) {
      ToolResult got = Run({"get", "saved", std::to_string(n)});
      if (PageOfDocument(n) < kept) {
        EXPECT_EQ(got.out, Document(n) + "\n") << n << ": " << got.err;
        ++copied;
      } else {
        EXPECT_EQ(got.exit_status, 1) << n << " lies beyond the cut but was copied";
      }
    }
    EXPECT_GT(copied, 0);
    if (Run({"get", "saved", std::to_string(binary_id_)}).exit_status == 0) ++copied;
    EXPECT_THAT(result.out, HasSubstr("copied " + std::to_string(copied) + " documents"));
    EXPECT_TRUE(ReadFile("notes.dvk") == cut) << "the salvage changed the damaged file";
    for (const char* suffix : {"-wal", "-shm"}) {
      EXPECT_FALSE(std::filesystem::exists(directory().File("notes.dvk" + std::string(suffix))))
          << suffix << " made beside it";
    }
    EXPECT_EQ(Run({"check", "saved"}).exit_status, 0);
    // Commands that write still refuse it.
    EXPECT_EQ(Run({"put", "notes", "{}"}).exit_status, 1);
    EXPECT_TRUE(ReadFile("notes.dvk") == cut);
  }
}

// A damaged file whose records cannot all be read has no number of documents: list and info say
// so instead of showing 0, as if it were empty.
TEST_F(CheckSalvageTest, ListAndInfoDoNotCountADamagedFileAsEmpty) {
  DOVEK_LOCAL_ONLY("damage to the pages of a file on local disk");
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a middle page garbled", WithPageGarbled(PageOfDocument(30))},
      {"cut short", original_.substr(0, (PageOfDocument(30) + 1) * kPage)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Damage(c.bytes);
    ToolResult list = Run({"list", "--long"});
    EXPECT_EQ(list.exit_status, 0) << list.err;
    EXPECT_THAT(list.out, HasSubstr("notes"));
    EXPECT_THAT(list.out, HasSubstr("cannot be counted: the file is damaged (status 38)"));
    EXPECT_THAT(list.out, Not(HasSubstr("0 documents")));
    ToolResult info = Run({"info", "notes"});
    EXPECT_EQ(info.exit_status, 1);
    EXPECT_THAT(info.out, HasSubstr("cannot be counted"));
    ToolResult json = Run({"info", "notes", "--json"});
    EXPECT_THAT(json.out, HasSubstr("\"documents\":\tnull"));
  }
}

TEST_F(CheckSalvageTest, SalvageRefusesWhatItCannotDoAndTouchesNothing) {
  RunOk({"create", "taken"});
  RunOk({"put", "taken", R"({"keep": true})"});
  const std::string taken = Snapshot("taken");
  const std::string notes = Snapshot("notes");
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"salvage", "notes", "taken"}, "cannot create the collection 'taken'"},
      {{"salvage", "notes", "notes"}, "a name of its own"},
      {{"salvage", "missing", "new"}, "cannot open the collection 'missing'"},
      {{"salvage", "notes", "a/b"}, "cannot contain '/'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1] + " " + c.arguments[2]);
    ToolResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.err, HasSubstr(c.message));
  }
  EXPECT_TRUE(Snapshot("taken") == taken);
  EXPECT_TRUE(Snapshot("notes") == notes);
  EXPECT_EQ(Run({"list"}).out, "notes\ntaken\n");  // no "new"
}

}  // namespace
}  // namespace dovek::test
