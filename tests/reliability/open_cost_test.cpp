// Opening a collection, looking at its definition, reading one document and creating one read
// no more of the file at 20,000 documents than at 100: nothing on that path counts the records.
// A count is read where it is asked for, from the file as it is then. The reads are SQLite's
// calls into the file system, counted by the tests' VFS, so the measure is exact and untimed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dovek.h"
#include "fault_injection.h"
#include "reliability_support.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

constexpr char kCollection[] = "documents.dvk";

void PutLittleEndian(int32_t value, char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)));
}

// A collection of `count` documents, written as records in one transaction.
void MakeCollection(const std::string& directory, int32_t count) {
  {
    DovekClient client;
    ASSERT_EQ(client.SetCurrentDirectory(directory.c_str()), 0);
    ASSERT_EQ(client.CollectionCreate(kCollection), 0);
  }
  EngineClient client(directory);
  dovek_file file = nullptr;
  ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kCollection, nullptr, 0, 0), 0);
  ASSERT_EQ(DovekClientTransactionBegin(client.get(), DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
  for (int32_t i = 0; i < count; ++i) {
    const std::string json = "{\"n\":" + std::to_string(i) + ",\"text\":\"some words\"}";
    const int32_t json_length = static_cast<int32_t>(json.size()) + 1;
    std::string record(20, '\0');
    PutLittleEndian(json_length, &record[4]);
    PutLittleEndian(20, &record[8]);
    PutLittleEndian(20 + json_length, &record[16]);
    record.append(json.c_str(), static_cast<size_t>(json_length));
    ASSERT_EQ(DovekFileRecordCreate(file, &record[0], static_cast<int32_t>(record.size())), 0);
  }
  ASSERT_EQ(DovekClientTransactionEnd(client.get()), 0);
  ASSERT_EQ(DovekClientFileClose(client.get(), file), 0);
}

// Reads SQLite makes for what a program (the dovek tool, say) does to fetch and add one
// document: open, check the definition, retrieve by identifier, create, close.
int64_t ReadsOfOneVisit(const std::string& directory, int64_t identifier) {
  FaultVfs::ResetCounts();
  DovekClient client;
  EXPECT_EQ(client.SetCurrentDirectory(directory.c_str()), 0);
  DovekFile check;
  EXPECT_EQ(client.FileOpen(&check, kCollection, nullptr, Dovek::OPEN_MODE_READ_ONLY,
                            Dovek::LOCATION_MODE_DEFAULT),
            0);
  DovekFileInformation information;
  DovekKeySegment segment;
  EXPECT_EQ(check.GetInformation(&information), 0);
  EXPECT_EQ(information.GetFixedRecordLength(), 20);
  EXPECT_EQ(information.GetKeySegment(&segment, 0), 0);
  EXPECT_EQ(segment.GetDataType(), Dovek::DATA_TYPE_AUTOINCREMENT);
  EXPECT_EQ(client.FileClose(&check), 0);
  DovekCollection collection;
  EXPECT_EQ(client.CollectionOpen(&collection, kCollection), 0);
  EXPECT_NE(collection.DocumentRetrieve(identifier), nullptr);
  EXPECT_GT(collection.DocumentCreate("{\"added\":true}", "", 0), 0);
  EXPECT_EQ(client.CollectionClose(&collection), 0);
  return FaultVfs::Calls(FaultKind::kRead);
}

TEST(OpenCostTest, OpeningReadingAndCreatingDoNotGrowWithTheCollection) {
  FaultVfs::Register();
  FaultVfs::Disarm();
  TempDirectory small;
  TempDirectory large;
  MakeCollection(small.path(), 100);
  MakeCollection(large.path(), 20000);
  if (HasFatalFailure()) return;
  const int64_t small_reads = ReadsOfOneVisit(small.path(), 50);
  const int64_t large_reads = ReadsOfOneVisit(large.path(), 10000);
  // One more level of the trees at most; a count of the records alone reads about a hundred
  // pages of the large collection.
  EXPECT_LE(large_reads, small_reads + 8) << "small: " << small_reads;
}

TEST(OpenCostTest, CountsAreReadWhenAskedThroughTheOpenFile) {
  FaultVfs::Register();
  FaultVfs::Disarm();
  TempDirectory directory;
  MakeCollection(directory.path(), 30);
  if (HasFatalFailure()) return;
  DovekClient client;
  ASSERT_EQ(client.SetCurrentDirectory(directory.path().c_str()), 0);
  DovekCollection collection;
  ASSERT_EQ(client.CollectionOpen(&collection, kCollection), 0);
  DovekFile file;
  ASSERT_EQ(client.FileOpen(&file, kCollection, nullptr, Dovek::OPEN_MODE_NORMAL,
                            Dovek::LOCATION_MODE_DEFAULT),
            0);
  DovekFileInformation information;
  DovekKeySegment segment;
  ASSERT_EQ(file.GetInformation(&information), 0);
  ASSERT_EQ(information.GetKeySegment(&segment, 0), 0);
  ASSERT_GT(collection.DocumentCreate("{\"after\":\"the picture\"}", "", 0), 0);
  EXPECT_EQ(information.GetRecordCount(), 31);
  EXPECT_EQ(information.GetLastStatusCode(), 0);
  EXPECT_EQ(segment.GetUniqueValueCount(), 31);
  EXPECT_EQ(segment.GetLastStatusCode(), 0);
  ASSERT_EQ(client.CollectionClose(&collection), 0);
  ASSERT_EQ(client.FileClose(&file), 0);
  EXPECT_EQ(information.GetRecordCount(), 0);
  EXPECT_EQ(information.GetLastStatusCode(), Dovek::STATUS_CODE_FILE_NOT_OPEN);
  EXPECT_EQ(segment.GetUniqueValueCount(), 0);
  EXPECT_EQ(segment.GetLastStatusCode(), Dovek::STATUS_CODE_FILE_NOT_OPEN);
  EXPECT_EQ(information.GetFixedRecordLength(), 20);  // the rest of the picture stays
}

}  // namespace
}  // namespace dovek::test
