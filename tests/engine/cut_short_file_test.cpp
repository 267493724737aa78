// A file cut short (a full disk, a copy that stopped) opens for reading only: the records on the
// pages that are left can be read, a read that needs a page beyond the cut reports the damage,
// and nothing is written to the file or made beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dovekC.h"
#include "records_fixture.h"

namespace dovek::test {
namespace {

constexpr int32_t kLength = 8;
constexpr int32_t kRecords = 2000;

// Creates kRecords records (key k holds k and 3k) in one transaction and closes the file's
// handle, so that the records lie in the file itself rather than in its log.
void FillAndClose(const RecordFile& f) {
  ASSERT_EQ(DovekClientTransactionBegin(f.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  for (int32_t key = 1; key <= kRecords; ++key) ASSERT_NE(f.Create(Le(key) + Le(key * 3)), 0);
  ASSERT_EQ(DovekClientTransactionEnd(f.client()), 0);
  ASSERT_EQ(DovekClientFileClose(f.client(), f.file()), 0);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CutShortFileTest, OpensForReadingWhatIsLeftAndIsNeverWritten) {
  DOVEK_LOCAL_ONLY("cuts the bytes of a local file");
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
               {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)});
  ASSERT_NO_FATAL_FAILURE(FillAndClose(f));
  const std::string whole = ReadBytes(f.path());
  std::filesystem::resize_file(f.path(), whole.size() / 2);
  const std::string cut = ReadBytes(f.path());

  dovek_file file = nullptr;
  EXPECT_EQ(DovekClientFileOpen(f.client(), &file, f.path().c_str(), nullptr,
                                DOVEK_OPEN_MODE_NORMAL, DOVEK_LOCATION_MODE_DEFAULT),
            DOVEK_STATUS_CODE_FILE_DAMAGED);
  ASSERT_EQ(DovekClientFileOpen(f.client(), &file, f.path().c_str(), nullptr,
                                DOVEK_OPEN_MODE_READ_ONLY, DOVEK_LOCATION_MODE_DEFAULT),
            0);
  // The walk in physical order reads the records before the cut in order, then meets it.
  std::string buffer(kLength, '\0');
  int32_t read = 0;
  int32_t length = DovekFileRecordRetrieveFirst(file, DOVEK_INDEX_NONE, &buffer[0], kLength, 0);
  while (length == kLength) {
    ++read;
    ASSERT_EQ(buffer, Le(read) + Le(read * 3));
    length = DovekFileRecordRetrieveNext(file, &buffer[0], kLength, 0);
  }
  EXPECT_EQ(DovekFileGetLastStatusCode(file), DOVEK_STATUS_CODE_FILE_DAMAGED);
  EXPECT_GT(read, 0);
  EXPECT_LT(read, kRecords);
  std::string record = Le(kRecords + 1) + Le(0);
  EXPECT_NE(DovekFileRecordCreate(file, &record[0], kLength), 0);
  ASSERT_EQ(DovekClientFileClose(f.client(), file), 0);

  EXPECT_TRUE(ReadBytes(f.path()) == cut) << "the cut file was written";
  for (const char* suffix : {"-wal", "-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(f.path() + suffix)) << suffix << " made beside it";
  }
}

// Another program cuts the file short while a walk reads it, inside one transaction: the walk
// reads the records before the cut and then reports the damage, as a walk of a file opened cut
// short does; the process goes on.
TEST(CutShortFileTest, AFileCutShortWhileAWalkReadsItEndsTheWalkWithAStatus) {
  DOVEK_LOCAL_ONLY("cuts the bytes of a local file");
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
               {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)});
  ASSERT_NO_FATAL_FAILURE(FillAndClose(f));
  dovek_file file = f.Open(f.client());
  const auto whole = std::filesystem::file_size(f.path());

  ASSERT_EQ(DovekClientTransactionBegin(f.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  std::string buffer(kLength, '\0');
  ASSERT_EQ(DovekFileRecordRetrieveFirst(file, 0, &buffer[0], kLength, 0), kLength);
  std::filesystem::resize_file(f.path(), whole / 4);
  int32_t read = 1;
  while (DovekFileRecordRetrieveNext(file, &buffer[0], kLength, 0) == kLength) {
    ++read;
    ASSERT_EQ(buffer, Le(read) + Le(read * 3));
  }
  EXPECT_EQ(DovekFileGetLastStatusCode(file), DOVEK_STATUS_CODE_FILE_DAMAGED);
  EXPECT_LT(read, kRecords);
  DovekClientTransactionAbort(f.client());
  DovekClientFileClose(f.client(), file);
}

}  // namespace
}  // namespace dovek::test
