// A process that may read a collection file but not write it (nor its directory, or only the
// directory): it opens and reads the file (queries, retrievals, information, the integrity
// check, the tool's list), every write is refused with FILE_READ_ONLY, and nothing appears
// beside the file. When the suite runs as root the reader is a forked child that has become the
// unprivileged user "nobody"; otherwise file and directory are made read-only.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dovek.h"
#include "reliability_support.h"
#include "temp_directory.h"
#include "tool_runner.h"

namespace dovek::test {
namespace {

constexpr char kCollection[] = "c.dvk";

std::set<std::string> DirectoryEntries(const std::string& path) {
  std::set<std::string> names;
  if (DIR* directory = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(directory)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(directory);
  }
  return names;
}

// What a reader does, each result as one report line (the test compares the lines).
void ReadAsReader(const std::string& directory, int fd) {
  if (!BecomeReader()) {
    Report(fd, "cannot become a reader");
    return;
  }
  DovekClient client;
  DovekCollection collection;
  client.SetCurrentDirectory(directory.c_str());
  Report(fd, "open " + std::to_string(client.CollectionOpen(&collection, kCollection)));
  DovekDocumentSet found;
  const int32_t query = collection.Query(&found, "{}");
  Report(fd, "query " + std::to_string(query) + " found " + std::to_string(found.Size()));
  const char* text = collection.DocumentRetrieve(1);
  Report(fd, std::string("retrieve ") + (text != nullptr ? text : "null"));
  collection.DocumentCreate("{\"new\":1}", nullptr, 0);
  Report(fd, "create " + std::to_string(collection.GetLastStatusCode()));
  client.CollectionClose(&collection);

  // The engine itself: a read-only open, its information and a refused record write.
  dovek_client engine = nullptr;
  dovek_file file = nullptr;
  DovekClientAllocate(&engine, static_cast<int32_t>(::getpid()), 1);
  DovekClientSetCurrentDirectory(engine, directory.c_str());
  Report(fd,
         "writable open " + std::to_string(DovekClientFileOpen(engine, &file, kCollection, nullptr,
                                                               DOVEK_OPEN_MODE_NORMAL, 0)));
  Report(fd,
         "read-only open " + std::to_string(DovekClientFileOpen(engine, &file, kCollection, nullptr,
                                                                DOVEK_OPEN_MODE_READ_ONLY, 0)));
  dovek_file_information information = nullptr;
  DovekFileInformationAllocate(&information);
  const int32_t got = DovekFileGetInformation(file, information);
  Report(fd, "information " + std::to_string(got) + " records " +
                 std::to_string(DovekFileInformationGetRecordCount(information)));
  DovekFileInformationFree(information);
  std::vector<char> record(64, 'x');
  Report(fd, "record create " + std::to_string(DovekFileRecordCreate(file, record.data(), 24)));
  DovekClientFileClose(engine, file);
  char report[256] = {};
  Report(fd, "integrity " + std::to_string(DovekClientFileCheckIntegrity(engine, kCollection,
                                                                         report, sizeof report)));
  DovekClientFree(engine);

  const ToolResult listed = RunTool({"--dir", directory, "list"}, "/");
  std::string names = listed.out;
  while (!names.empty() && names.back() == '\n') names.pop_back();
  Report(fd, "list " + std::to_string(listed.exit_status) + " " + names);
}

std::vector<std::string> ReaderLines(const std::string& directory) {
  ChildProcess reader([&](int fd) { ReadAsReader(directory, fd); });
  reader.Wait();
  return reader.DrainLines();
}

std::vector<std::string> Expected(int documents) {
  const std::string count = std::to_string(documents);
  return {"open 0",
          "query 0 found " + count,
          "retrieve {\"n\":1}",
          "create " + std::to_string(DOVEK_STATUS_CODE_FILE_READ_ONLY),
          "writable open " + std::to_string(DOVEK_STATUS_CODE_ACCESS_DENIED),
          "read-only open 0",
          "information 0 records " + count,
          "record create " + std::to_string(DOVEK_STATUS_CODE_FILE_READ_ONLY),
          "integrity 0",
          "list 0 c"};
}

class ReadOnlyAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() == 0 && !ReachableByOthers(directory_.path())) {
      GTEST_SKIP() << "the temporary directory lies where another user cannot reach it";
    }
    DovekClient client;
    DovekCollection collection;
    ASSERT_EQ(client.SetCurrentDirectory(directory_.path().c_str()), 0);
    ASSERT_EQ(client.CollectionCreate(kCollection), 0);
    ASSERT_EQ(client.CollectionOpen(&collection, kCollection), 0);
    for (int n = 1; n <= 3; ++n) {
      const std::string text = "{\"n\":" + std::to_string(n) + "}";
      ASSERT_GT(collection.DocumentCreate(text.c_str(), nullptr, 0), 0);
    }
    ASSERT_EQ(client.CollectionClose(&collection), 0);
    ASSERT_EQ(::chmod(directory_.File(kCollection).c_str(), 0444), 0);
  }
  void TearDown() override { ::chmod(directory_.path().c_str(), 0700); }

  TempDirectory directory_;
};

// What the writer left beside the file: the file and the lock file its clients meet through.
const std::set<std::string> kWritersEntries = {kCollection, std::string(kCollection) + "-lock"};

TEST_F(ReadOnlyAccessTest, ReaderOfAnUnwritableDirectoryReadsAndMakesNothing) {
  ASSERT_EQ(::chmod(directory_.path().c_str(), 0555), 0);
  EXPECT_EQ(ReaderLines(directory_.path()), Expected(3));
  EXPECT_EQ(DirectoryEntries(directory_.path()), kWritersEntries);
}

// Where it could create files, a reader that may not write the file still makes none: a log
// owned by it would keep the file's owner from writing.
TEST_F(ReadOnlyAccessTest, ReaderOfAWritableDirectoryMakesNothingEither) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user to leave the directory writable";
  ASSERT_EQ(::chmod(directory_.path().c_str(), 0777), 0);
  EXPECT_EQ(ReaderLines(directory_.path()), Expected(3));
  EXPECT_EQ(DirectoryEntries(directory_.path()), kWritersEntries);
  // Nor does it make a lock file where the writer's is missing.
  ASSERT_EQ(::unlink(directory_.File(std::string(kCollection) + "-lock").c_str()), 0);
  EXPECT_EQ(ReaderLines(directory_.path()), Expected(3));
  EXPECT_EQ(DirectoryEntries(directory_.path()), (std::set<std::string>{kCollection}));
}

// While a writer (another process) has the file open its log is beside it: the reader reads
// through it and sees the writer's latest commit.
TEST_F(ReadOnlyAccessTest, ReaderSeesTheCommitsOfAWriterThatHasTheFileOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user beside the writer";
  ASSERT_EQ(::chmod(directory_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(directory_.File(kCollection).c_str(), 0644), 0);
  TempDirectory signals;
  ChildProcess writer([&](int fd) {
    DovekClient client;
    DovekCollection collection;
    client.SetCurrentDirectory(directory_.path().c_str());
    client.CollectionOpen(&collection, kCollection);
    for (int n = 4; n <= 5; ++n) {
      const std::string text = "{\"n\":" + std::to_string(n) + "}";
      Report(fd, "wrote " + std::to_string(collection.DocumentCreate(text.c_str(), nullptr, 0)));
      const std::string go = signals.File("go" + std::to_string(n));
      while (::access(go.c_str(), F_OK) != 0) ::usleep(1000);
    }
    client.CollectionClose(&collection);
  });
  Watchdog watchdog(60, "the read-only writer test", [&] { ::kill(writer.pid(), SIGKILL); });
  for (int n = 4; n <= 5; ++n) {
    std::vector<std::string> lines;
    while (lines.empty() && writer.ReadLines(1000, &lines)) {
    }
    ASSERT_EQ(lines, std::vector<std::string>{"wrote " + std::to_string(n)});
    const std::set<std::string> beside = DirectoryEntries(directory_.path());
    EXPECT_EQ(ReaderLines(directory_.path()), Expected(n));
    EXPECT_EQ(DirectoryEntries(directory_.path()), beside);
    std::ofstream(signals.File("go" + std::to_string(n))) << "go\n";
  }
  writer.Wait();
}

}  // namespace
}  // namespace dovek::test
