// Creating, updating and deleting records through the flat interface, with transactions over
// two files and another client watching.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "records_fixture.h"

namespace dovek::test {
namespace {

// Tests records through the flat interface on fresh engine files: a RecordFile gives a client and
// an open handle, Record builds the bytes, and ScanAll reads a file back along an index to prove
// what it holds. Most checks rest on the handle's state, its current record and last status code,
// so the order of calls matters: a create or a retrieve makes a record current, and an update,
// delete or chunk read then works on it. The last part adds a second file, a watching client and a
// forked process to show when a transaction's writes become visible.
constexpr int32_t kLength = 20;

// Records of 20 bytes: a 4-byte identifier at 0, a 4-byte number at 4, text at 8.
std::string Record(int32_t identifier, int32_t number, const std::string& text = "") {
  // The two integers go in as raw bytes of the machine's own order, which is how FromLe reads them
  // back.
  std::string record = Le(identifier) + Le(number) + text;
  // The resize pads short text with spaces and cuts long text, so at most 12 bytes of text survive
  // (20 - 4 - 4). Expected records built by the same function therefore compare equal byte for
  // byte.
  record.resize(kLength, ' ');
  return record;
}

// The key covers the identifier that Record puts at offset 0 and takes no duplicates. With
// `modifiable` 0 an update may not change the identifier.
IndexForTest IdentifierIndex(int32_t modifiable = 1) {
  IndexForTest index = OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_AUTOINCREMENT);
  index.modifiable = modifiable;
  return index;
}

// Collects the records in the order of `index` and leaves the handle at the end of the file, so a
// caller that needs a current record must position again. An empty file ends the loop at the first
// read and gives an empty vector.
std::vector<std::string> ScanAll(dovek_file file, int32_t index) {
  std::vector<std::string> records;
  // Room for the longest record allowed: a smaller buffer could end the loop early with the
  // too-short status.
  constexpr int32_t kSize = DOVEK_MAXIMUM_RECORD_LENGTH;
  std::string buffer(kSize, '\0');
  int32_t length = DovekFileRecordRetrieveFirst(file, index, &buffer[0], kSize, 0);
  // A retrieve returns a length, not a status, so success has to be asked of the handle after each
  // read.
  while (DovekFileGetLastStatusCode(file) == 0) {
    records.push_back(buffer.substr(0, static_cast<size_t>(length)));
    length = DovekFileRecordRetrieveNext(file, &buffer[0], kSize, 0);
  }
  // The loop also stops on a failed read; this check tells that from a real end of the file.
  EXPECT_EQ(DovekFileGetLastStatusCode(file), DOVEK_STATUS_CODE_END_OF_FILE);
  return records;
}

TEST(Records, AutoincrementFillsZeroAndWritesTheValueBack) {
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES, {IdentifierIndex()});
  // Identifier 0 asks for a value to be assigned. The create writes it into the first 4 bytes of
  // this buffer, which is why the record is passed as writable memory and read again afterwards.
  std::string record = Record(0, 1);
  ASSERT_EQ(DovekFileRecordCreate(f.file(), &record[0], kLength), 0);
  EXPECT_EQ(FromLe<int32_t>(record), 1);
  record = Record(0, 2);
  ASSERT_EQ(DovekFileRecordCreate(f.file(), &record[0], kLength), 0);
  EXPECT_EQ(FromLe<int32_t>(record), 2);
  record = Record(10, 3);  // a value given is kept
  ASSERT_EQ(DovekFileRecordCreate(f.file(), &record[0], kLength), 0);
  EXPECT_EQ(FromLe<int32_t>(record), 10);
  record = Record(0, 4);
  ASSERT_EQ(DovekFileRecordCreate(f.file(), &record[0], kLength), 0);
  // The next value follows the highest identifier present, not the number of records: after 1, 2
  // and 10 comes 11.
  EXPECT_EQ(FromLe<int32_t>(record), 11);
  // The new record is current: its bytes are what the file holds.
  EXPECT_EQ(ReadInto(kLength,
                     [&](char* b, int32_t s) {
                       return DovekFileRecordRetrieveChunk(f.file(), 0, kLength, b, s, 0);
                     }),
            Record(11, 4));

  // A duplicate is refused and leaves the caller's buffer and the file as they were.
  record = Record(2, 5);
  // Identifier 2 was taken by the second create, so index 0 refuses this one.
  EXPECT_EQ(DovekFileRecordCreate(f.file(), &record[0], kLength),
            DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  EXPECT_EQ(record, Record(2, 5));
  dovek_file_information information = nullptr;
  ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
  // The conflict details are read from an information object filled after the refused create:
  // index 0 is the one violated, and position 2 is that of the second record created.
  ASSERT_EQ(DovekFileGetInformation(f.file(), information), 0);
  EXPECT_EQ(DovekFileInformationGetDuplicateRecordConflictIndex(information), 0);
  EXPECT_EQ(DovekFileInformationGetDuplicateRecordConflictCursorPosition(information), 2);
  DovekFileInformationFree(information);
  const std::vector<std::string> all = ScanAll(f.file(), 0);
  // The refused record is absent: the scan gives identifiers 1, 2, 10 and 11, so the last entry is
  // the one numbered 4.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], Record(1, 1));
  EXPECT_EQ(all[3], Record(11, 4));
}

TEST(Records, CursorPositionsOnlyGrowAcrossDeletes) {
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {IdentifierIndex()});
  const int64_t first = f.Create(Record(0, 1));
  const int64_t second = f.Create(Record(0, 2));
  ASSERT_GT(second, first);
  // The create has just made the second record current, so it is the one deleted.
  ASSERT_EQ(DovekFileRecordDelete(f.file()), 0);
  const int64_t third = f.Create(Record(0, 3));
  // Had the freed position been reused, `third` would equal `second`.
  EXPECT_GT(third, second);
  std::string buffer(kLength, '\0');
  // The deleted record's position must find nothing, even though a newer record exists. The
  // retrieve returns length 0 and the reason stands in the status.
  EXPECT_EQ(DovekFileRecordRetrieveByCursorPosition(f.file(), -1, second, &buffer[0], kLength, 0),
            0);
  EXPECT_EQ(f.status(), DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
  EXPECT_EQ(DovekFileRecordRetrieveByCursorPosition(f.file(), 0, first, &buffer[0], kLength, 0),
            kLength);
  EXPECT_EQ(buffer, Record(1, 1));

  // A create that an abort takes back: on a server its position stays unused (the server hands
  // positions out outside transactions), on local disk the position may be given again.
  ASSERT_EQ(DovekClientTransactionBegin(f.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  const int64_t aborted = f.Create(Record(0, 4));
  ASSERT_GT(aborted, third);
  ASSERT_EQ(DovekClientTransactionAbort(f.client()), 0);
  const int64_t fourth = f.Create(Record(0, 5));
  // This holds in both locations, since the third record was committed. Only the comparison with
  // the aborted position depends on where the file lives.
  EXPECT_GT(fourth, third);
  if (f.location().on_server()) {
    EXPECT_GT(fourth, aborted);
  }
}

TEST(Records, CreateChecksTheRecordAgainstTheDefinition) {
  RecordFile fixed(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {IdentifierIndex()});
  // Both files have the same fixed part and index and differ in whether bytes may follow the fixed
  // part, so each case picks the file whose rule it tests.
  RecordFile variable(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES, {IdentifierIndex()}, "v");
  struct Case {
    const char* name;
    bool variable_file;
    int32_t length;
    bool null_buffer;
    int32_t status;
  };
  // The lengths sit right at the limits: 19 and 21 around the fixed 20, and the maximum with one
  // over it. The last two cases succeed, one in each file, and the counts after the loop depend on
  // that.
  const Case cases[] = {
      {"shorter than the fixed part", true, kLength - 1, false,
       DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH},
      {"variable part in a fixed file", false, kLength + 1, false,
       DOVEK_STATUS_CODE_VARIABLE_PART_NOT_ALLOWED},
      {"over the maximum", true, DOVEK_MAXIMUM_RECORD_LENGTH + 1, false,
       DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH},
      {"negative length", true, -1, false, DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"null record", true, kLength, true, DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"variable part allowed", true, DOVEK_MAXIMUM_RECORD_LENGTH, false, 0},
      {"exactly the fixed part", false, kLength, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One byte more than the maximum, so that the over-long case still points at memory that
    // exists.
    std::string record(DOVEK_MAXIMUM_RECORD_LENGTH + 1, 'x');
    // A zero identifier lets the two accepted records get their values by autoincrement; the
    // buffer is built anew for each case because a create writes into it.
    std::memset(&record[0], 0, 4);
    const RecordFile& f = c.variable_file ? variable : fixed;
    EXPECT_EQ(DovekFileRecordCreate(f.file(), c.null_buffer ? nullptr : &record[0], c.length),
              c.status);
    EXPECT_EQ(f.status(), c.status);
  }
  // One record in each file: the accepted one. The refused creates left nothing behind.
  EXPECT_EQ(ScanAll(fixed.file(), 0).size(), 1u);
  EXPECT_EQ(ScanAll(variable.file(), 0).size(), 1u);
}

TEST(Records, UpdateRefusesAFixedKeyAndDuplicates) {
  // A second index, on the number at offset 4. The fixture creates it after the file and it takes
  // the lowest free number, 1; it is modifiable, unlike index 0 here.
  IndexForTest number = OneSegmentIndex(4, 4, DOVEK_DATA_TYPE_INTEGER);
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES, {IdentifierIndex(0), number});
  const int64_t first = f.Create(Record(0, 100, "first"));
  const int64_t second = f.Create(Record(0, 200, "second"));
  std::string buffer(kLength, '\0');
  // The second create left its own record current, so the first must be retrieved before the
  // updates can apply to it.
  ASSERT_EQ(DovekFileRecordRetrieveByCursorPosition(f.file(), 0, first, &buffer[0], kLength, 0),
            kLength);

  // Refusals inside a transaction leave it going on: the later updates of it are committed.
  ASSERT_EQ(DovekClientTransactionBegin(f.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  // Identifier 1 becomes 7 while the number stays 100, so the fixed key of index 0 is the sole
  // reason to refuse.
  std::string changed = Record(7, 100, "first");
  EXPECT_EQ(DovekFileRecordUpdate(f.file(), changed.data(), kLength),
            DOVEK_STATUS_CODE_KEY_NOT_MODIFIABLE);
  // Now the identifier is kept and the number 200 collides with the second record, so the conflict
  // is reported on index 1 at that record's position.
  changed = Record(1, 200, "first");
  EXPECT_EQ(DovekFileRecordUpdate(f.file(), changed.data(), kLength),
            DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  dovek_file_information information = nullptr;
  ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
  ASSERT_EQ(DovekFileGetInformation(f.file(), information), 0);
  EXPECT_EQ(DovekFileInformationGetDuplicateRecordConflictIndex(information), 1);
  EXPECT_EQ(DovekFileInformationGetDuplicateRecordConflictCursorPosition(information), second);
  DovekFileInformationFree(information);
  changed = Record(1, 100, "longer first record");  // same keys, new bytes, a variable part
  ASSERT_EQ(DovekFileRecordUpdate(f.file(), changed.data(), 30), 0);
  changed = Record(1, 150, "moved");
  ASSERT_EQ(DovekFileRecordUpdate(f.file(), changed.data(), kLength), 0);
  ASSERT_EQ(DovekClientTransactionEnd(f.client()), 0);

  // Along index 1 the updated record now sorts at 150.
  std::string key = Le<int32_t>(150);
  EXPECT_EQ(DovekFileRecordRetrieve(f.file(), DOVEK_COMPARISON_EQUAL, 1, key.data(), 4, &buffer[0],
                                    kLength, 0),
            kLength);
  EXPECT_EQ(buffer, Record(1, 150, "moved"));
  // The old key must be gone as well: an update that only added an entry for 150 would still find
  // the record at 100.
  key = Le<int32_t>(100);
  EXPECT_EQ(DovekFileRecordRetrieve(f.file(), DOVEK_COMPARISON_EQUAL, 1, key.data(), 4, &buffer[0],
                                    kLength, 0),
            0);
  EXPECT_EQ(f.status(), DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
}

TEST(Records, DeleteLeavesTheHandleInPlaceWithoutARecord) {
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {IdentifierIndex()});
  // A freshly opened handle has no current record yet, so delete and update are refused before
  // anything has been created.
  EXPECT_EQ(DovekFileRecordDelete(f.file()), DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  std::string none = Record(1, 1);
  EXPECT_EQ(DovekFileRecordUpdate(f.file(), none.data(), kLength),
            DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  for (int i = 1; i <= 3; ++i) f.Create(Record(0, i));
  std::string buffer(kLength, '\0');
  std::string key = Le<int32_t>(2);
  ASSERT_EQ(DovekFileRecordRetrieve(f.file(), DOVEK_COMPARISON_EQUAL, 0, key.data(), 4, &buffer[0],
                                    kLength, 0),
            kLength);
  ASSERT_EQ(DovekFileRecordDelete(f.file()), 0);
  // Position 0 means no current record. The status checked next comes from this call, as the
  // delete before it succeeded.
  EXPECT_EQ(DovekFileGetCursorPosition(f.file()), 0);
  EXPECT_EQ(f.status(), DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  EXPECT_EQ(DovekFileRecordDelete(f.file()), DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  // The handle remembers the place of the deleted key: from the gap at 2 the next record is 3.
  // After 3 is deleted too, the previous one is 1, since 2 no longer exists.
  EXPECT_EQ(DovekFileRecordRetrieveNext(f.file(), &buffer[0], kLength, 0), kLength);
  EXPECT_EQ(FromLe<int32_t>(buffer), 3);
  ASSERT_EQ(DovekFileRecordDelete(f.file()), 0);
  EXPECT_EQ(DovekFileRecordRetrievePrevious(f.file(), &buffer[0], kLength, 0), kLength);
  EXPECT_EQ(FromLe<int32_t>(buffer), 1);
  EXPECT_EQ(ScanAll(f.file(), 0).size(), 1u);
}

TEST(Records, ShortBufferGetsTheFirstBytesAndStatus22) {
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES, {IdentifierIndex()});
  f.Create(Record(0, 5, "abcdefghijkl"));
  std::string buffer(6, '\0');
  EXPECT_EQ(DovekFileRecordRetrieveFirst(f.file(), 0, &buffer[0], 6, 0), 6);
  EXPECT_EQ(f.status(), DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  // Six bytes hold the whole identifier and the first two bytes of the number, so the text plays
  // no part and the expected record can leave it out.
  EXPECT_EQ(buffer, Record(1, 5).substr(0, 6));
  EXPECT_EQ(DovekFileGetCursorPosition(f.file()), 1);  // positioned all the same
  // A null buffer is accepted with size 0 and reports the record as too long for it; with a size
  // above 0 it is an invalid argument, as the next test checks.
  EXPECT_EQ(DovekFileRecordRetrieveFirst(f.file(), 0, nullptr, 0, 0), 0);
  EXPECT_EQ(f.status(), DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT);
}

TEST(Records, BadArgumentsGetAStatusAndChangeNothing) {
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES, {IdentifierIndex()});
  f.Create(Record(0, 5));
  std::string buffer(kLength, '\0');
  const std::string key = Le<int32_t>(1);
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas can capture nothing; the handle, buffer and key
    // come in as arguments, and kLength is usable because it is a compile-time constant.
    int32_t (*call)(dovek_file, char*, const std::string&);
    int32_t status;
  };
  const Case cases[] = {
      {"unknown index",
       [](dovek_file file, char* b, const std::string&) {
         // The file has one index, number 0, so 7 does not exist.
         return DovekFileRecordRetrieveFirst(file, 7, b, kLength, 0);
       },
       DOVEK_STATUS_CODE_INVALID_INDEX},
      {"index below -1",
       [](dovek_file file, char* b, const std::string&) {
         return DovekFileRecordRetrieveLast(file, -2, b, kLength, 0);
       },
       DOVEK_STATUS_CODE_INVALID_INDEX},
      {"negative size",
       [](dovek_file file, char* b, const std::string&) {
         return DovekFileRecordRetrieveFirst(file, 0, b, -1, 0);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"null buffer with a size",
       [](dovek_file file, char*, const std::string&) {
         return DovekFileRecordRetrieveFirst(file, 0, nullptr, 10, 0);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"unknown lock mode",
       [](dovek_file file, char* b, const std::string&) {
         return DovekFileRecordRetrieveFirst(file, 0, b, kLength, 99);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"key of the wrong length",
       [](dovek_file file, char* b, const std::string& k) {
         // The key of index 0 is 4 bytes long; 3 bytes cannot be a whole value.
         return DovekFileRecordRetrieve(file, 1, 0, k.data(), 3, b, kLength, 0);
       },
       DOVEK_STATUS_CODE_INVALID_KEY_LENGTH},
      {"null key",
       [](dovek_file file, char* b, const std::string&) {
         return DovekFileRecordRetrieve(file, 1, 0, nullptr, 4, b, kLength, 0);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"not-equal lookup",
       [](dovek_file file, char* b, const std::string& k) {
         return DovekFileRecordRetrieve(file, DOVEK_COMPARISON_NOT_EQUAL, 0, k.data(), 4, b,
                                        kLength, 0);
       },
       DOVEK_STATUS_CODE_INVALID_COMPARISON},
      {"unknown comparison",
       [](dovek_file file, char* b, const std::string& k) {
         return DovekFileRecordRetrieve(file, 0, 0, k.data(), 4, b, kLength, 0);
       },
       DOVEK_STATUS_CODE_INVALID_COMPARISON},
      {"fraction over one",
       [](dovek_file file, char* b, const std::string&) {
         // The position asked for is 3/2, beyond the end of the index.
         return DovekFileRecordRetrieveByFraction(file, 0, 3, 2, b, kLength, 0);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"zero denominator",
       [](dovek_file file, char* b, const std::string&) {
         return DovekFileRecordRetrieveByFraction(file, 0, 0, 0, b, kLength, 0);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"percentage over 10000",
       [](dovek_file file, char* b, const std::string&) {
         return DovekFileRecordRetrieveByPercentage(file, 0, 10001, b, kLength, 0);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"chunk with a negative length",
       [](dovek_file file, char* b, const std::string&) {
         return DovekFileRecordRetrieveChunk(file, 0, -4, b, kLength, 0);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"chunk offset past the record",
       [](dovek_file file, char* b, const std::string&) {
         // Offset 21 in a record of 20 bytes. This is well formed but out of range for this
         // record, hence a status of its own, unlike the negative offset below.
         return DovekFileRecordRetrieveChunk(file, kLength + 1, 1, b, kLength, 0);
       },
       DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE},
      {"chunk offset below -1",
       [](dovek_file file, char* b, const std::string&) {
         return DovekFileRecordRetrieveChunk(file, -2, 1, b, kLength, 0);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"update chunk with a null buffer",
       [](dovek_file file, char*, const std::string&) {
         return DovekFileRecordUpdateChunk(file, 0, nullptr, 4);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"truncate into the fixed part",
       [](dovek_file file, char*, const std::string&) {
         // Truncation may remove the variable part, but 19 bytes would cut into the fixed 20.
         return DovekFileRecordTruncate(file, kLength - 1);
       },
       DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH},
      {"drop an unknown index",
       [](dovek_file file, char*, const std::string&) { return DovekFileIndexDrop(file, 5); },
       DOVEK_STATUS_CODE_INVALID_INDEX},
      {"null index attributes",
       [](dovek_file file, char*, const std::string&) {
         return DovekFileIndexCreate(file, nullptr);
       },
       DOVEK_STATUS_CODE_INVALID_HANDLE},
      {"bulk create without payload",
       [](dovek_file file, char*, const std::string&) {
         return DovekFileBulkCreate(file, nullptr, nullptr);
       },
       DOVEK_STATUS_CODE_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same current record, so the checks after it show what that call
    // alone did.
    ASSERT_EQ(DovekFileRecordRetrieveFirst(f.file(), 0, &buffer[0], kLength, 0), kLength);
    // The return value is dropped because it is a length for some functions and a status for
    // others; the handle's last status is comparable for all of them, and is read before another
    // call can replace it.
    c.call(f.file(), &buffer[0], key);
    EXPECT_EQ(f.status(), c.status);
    // The handle still stands on the first record, which is unchanged.
    EXPECT_EQ(DovekFileGetCursorPosition(f.file()), 1);
    EXPECT_EQ(ReadInto(kLength,
                       [&](char* b, int32_t s) {
                         return DovekFileRecordRetrieveChunk(f.file(), 0, kLength, b, s, 0);
                       }),
              Record(1, 5));
  }
}

TEST(Records, EveryFunctionAnswersABadHandleWithAStatus) {
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {IdentifierIndex()});
  dovek_client other = nullptr;
  // A live handle of the wrong kind: it points to something real, so a null check alone would not
  // refuse it.
  ASSERT_EQ(DovekClientAllocate(&other, 1, 2), 0);
  dovek_file closed = f.Open(f.client());
  ASSERT_EQ(DovekClientFileClose(f.client(), closed), 0);
  // A closed handle, a null handle and a client handle passed as a file.
  for (dovek_file bad :
       {closed, static_cast<dovek_file>(nullptr), reinterpret_cast<dovek_file>(other)}) {
    char buffer[kLength];
    std::string record = Record(0, 1);
    EXPECT_EQ(DovekFileRecordCreate(bad, &record[0], kLength), DOVEK_STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(DovekFileRecordUpdate(bad, record.data(), kLength), DOVEK_STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(DovekFileRecordDelete(bad), DOVEK_STATUS_CODE_INVALID_HANDLE);
    // Functions that return a length, position or numerator answer 0 for a bad handle, while those
    // that return a status give the invalid-handle code directly.
    EXPECT_EQ(DovekFileRecordRetrieveFirst(bad, 0, buffer, kLength, 0), 0);
    EXPECT_EQ(DovekFileRecordRetrieveNext(bad, buffer, kLength, 0), 0);
    EXPECT_EQ(DovekFileKeyRetrieveFirst(bad, 0, buffer, kLength), DOVEK_STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(DovekFileKeyRetrieve(bad, 1, 0, buffer, 4), DOVEK_STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(DovekFileRecordAppendChunk(bad, buffer, 1), DOVEK_STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(DovekFileRecordTruncate(bad, -1), DOVEK_STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(DovekFileRecordRetrieveChunk(bad, 0, 1, buffer, kLength, 0), 0);
    EXPECT_EQ(DovekFileGetCursorPosition(bad), 0);
    EXPECT_EQ(DovekFileGetNumerator(bad, -1, nullptr, 0, 1, 10), 0);
    EXPECT_EQ(DovekFileIndexDrop(bad, 0), DOVEK_STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(DovekFileBulkRetrieveNext(bad, nullptr, nullptr, 0),
              DOVEK_STATUS_CODE_INVALID_HANDLE);
  }
  // Freed after the loop, because its handle must still be live when it is passed as a file.
  DovekClientFree(other);
}

// ---- Transactions with records -------------------------------------------------------------

std::vector<std::string> ScanFile(dovek_client client, const std::string& path) {
  // Opens and closes a handle of its own, so the result shows what `client` may see at that
  // moment, whatever other handles are doing.
  dovek_file file = nullptr;
  EXPECT_EQ(DovekClientFileOpen(client, &file, path.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                                DOVEK_LOCATION_MODE_DEFAULT),
            0);
  std::vector<std::string> records = ScanAll(file, 0);
  EXPECT_EQ(DovekClientFileClose(client, file), 0);
  return records;
}

TEST(Records, TransactionOverTwoFilesIsAllOrNothing) {
  RecordFile a(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {IdentifierIndex()}, "a.dvk");
  // Placed in the location of `a`, since one client has to reach both files to cover them with one
  // transaction.
  RecordFile b(a.location(), kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {IdentifierIndex()},
               "b.dvk");
  dovek_client client = a.client();
  dovek_file file_b = b.Open(client);  // the same client writes both files
  dovek_client watcher = nullptr;
  ASSERT_EQ(a.AllocateClient(&watcher, 1, 3), 0);

  ASSERT_EQ(DovekClientTransactionBegin(client, DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  std::string record = Record(0, 1);
  ASSERT_EQ(DovekFileRecordCreate(a.file(), &record[0], kLength), 0);
  record = Record(0, 2);
  ASSERT_EQ(DovekFileRecordCreate(file_b, &record[0], kLength), 0);
  EXPECT_EQ(ScanAll(a.file(), 0).size(), 1u);  // the writer sees its own writes
  ASSERT_EQ(DovekClientTransactionAbort(client), 0);
  // Both files are empty again: the abort took back the writes of each, not just those of the file
  // last used.
  EXPECT_TRUE(ScanAll(a.file(), 0).empty());
  EXPECT_TRUE(ScanAll(file_b, 0).empty());

  ASSERT_EQ(DovekClientTransactionBegin(client, DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  record = Record(0, 3);
  ASSERT_EQ(DovekFileRecordCreate(a.file(), &record[0], kLength), 0);
  record = Record(0, 4);
  ASSERT_EQ(DovekFileRecordCreate(file_b, &record[0], kLength), 0);
  // Removes the record numbered 4 that was just created in the same transaction. Its identifier is
  // not reused, so the record numbered 5 gets the one after it.
  ASSERT_EQ(DovekFileRecordDelete(file_b), 0);
  record = Record(0, 5);
  ASSERT_EQ(DovekFileRecordCreate(file_b, &record[0], kLength), 0);
  EXPECT_TRUE(ScanFile(watcher, a.path()).empty());  // nothing before the end
  EXPECT_TRUE(ScanFile(watcher, b.path()).empty());
  ASSERT_EQ(DovekClientTransactionEnd(client), 0);
  // On a server the identifier an aborted create took is not given again (dovekC.h,
  // AUTOINCREMENT): the committed records come one further.
  const int32_t gap = TestLocation::SuiteOnServer() ? 1 : 0;
  // The record in `a` has identifier 1 locally and 2 on a server. In the second file the deleted
  // record used that value, so the child expects 2 or 3 there.
  EXPECT_EQ(ScanFile(watcher, a.path()), std::vector<std::string>{Record(1 + gap, 3)});
  DovekClientFree(watcher);
  ASSERT_EQ(DovekClientFileClose(client, file_b), 0);

  // A new process opening the files finds exactly the committed records.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code: 2 when it gets no client, 1 when the records differ,
  // 0 when they match. It uses _exit so that the fixture's destructors, which would free clients
  // inherited from the parent, do not run in it.
  if (child == 0) {
    dovek_client fresh = nullptr;
    // The child needs a client of its own rather than the inherited one; its process id as
    // application identifier tells it apart from the parent's clients.
    if (a.AllocateClient(&fresh, static_cast<int32_t>(getpid()), 1) != 0) _exit(2);
    const bool same = ScanFile(fresh, a.path()) == std::vector<std::string>{Record(1 + gap, 3)} &&
                      ScanFile(fresh, b.path()) == std::vector<std::string>{Record(2 + gap, 5)};
    DovekClientFree(fresh);
    _exit(same ? 0 : 1);
  }
  int child_status = 0;
  ASSERT_EQ(waitpid(child, &child_status, 0), child);
  // The exit code has meaning only when the child ended normally, not when a signal killed it.
  ASSERT_TRUE(WIFEXITED(child_status));
  EXPECT_EQ(WEXITSTATUS(child_status), 0);
}

}  // namespace
}  // namespace dovek::test
