// Bad arguments to the writing and key-only calls: each gets its status, and neither the file
// nor the handle's place changes (the record count, the current record and its bytes stay).
#include <gtest/gtest.h>

#include <string>

#include "records_fixture.h"
#include "storage_test_support.h"

namespace dovek::test {
namespace {

// For calls whose own result is not a status. It has to run straight after the call under test,
// before another call on the handle can set a new status.
int32_t StatusOf(dovek_file file) { return DovekFileGetLastStatusCode(file); }

TEST(AuditBadArguments, WritesAndKeyFormsRefuseAndChangeNothing) {
  // One index over the four key bytes at offset 0, so 0 is the only valid index number below. Its
  // keys are unique, which the duplicate case depends on.
  RecordFile f(kRecordLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES,
               {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)});
  // The cases count on these two records: key 1 is the first along index 0 and so the current one,
  // and key 2 is the taken value.
  ASSERT_NE(f.Create(TestRecord(1, "first")), 0);
  ASSERT_NE(f.Create(TestRecord(2, "second")), 0);
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas capture nothing and each builds its own record, key
    // or buffer.
    int32_t (*call)(dovek_file);  // returns the status it was answered with
    int32_t status;
  };
  const Case cases[] = {
      {"create with a negative length",
       [](dovek_file file) {
         // Key 3 is free, so the negative length is the only thing left to refuse.
         std::string r = TestRecord(3, "x");
         DovekFileRecordCreate(file, &r[0], -1);
         return StatusOf(file);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"create from a null record with a length",
       [](dovek_file file) {
         DovekFileRecordCreate(file, nullptr, kRecordLength);
         return StatusOf(file);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"update with a negative length",
       [](dovek_file file) {
         // The record keeps the current key 1, so the refusal can't come from a key clash.
         const std::string r = TestRecord(1, "x");
         return DovekFileRecordUpdate(file, r.data(), -5);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"update from null data with a length",
       [](dovek_file file) { return DovekFileRecordUpdate(file, nullptr, kRecordLength); },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"append with a negative length",
       [](dovek_file file) { return DovekFileRecordAppendChunk(file, "abc", -3); },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"append from null data with a length",
       [](dovek_file file) { return DovekFileRecordAppendChunk(file, nullptr, 3); },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"update chunk with a negative length",
       [](dovek_file file) { return DovekFileRecordUpdateChunk(file, 4, "abc", -1); },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"update chunk past the record's end",
       [](dovek_file file) { return DovekFileRecordUpdateChunk(file, kRecordLength + 1, "a", 1); },
       DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE},
      {"update chunk offset below -1",
       [](dovek_file file) { return DovekFileRecordUpdateChunk(file, -2, "a", 1); },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"truncate past the record's end",
       [](dovek_file file) { return DovekFileRecordTruncate(file, kRecordLength + 1); },
       DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE},
      {"truncate below -1", [](dovek_file file) { return DovekFileRecordTruncate(file, -2); },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"chunk write onto the key with a duplicate",
       [](dovek_file file) {
         // The current record has key 1. Writing 2 over its first four bytes would give it the
         // second record's key, so the chunk write has to check the index before it changes
         // anything.
         const int32_t two = 2;
         return DovekFileRecordUpdateChunk(file, 0, &two, 4);
       },
       DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE},
      {"key first of an unknown index",
       [](dovek_file file) {
         char key[4];
         return DovekFileKeyRetrieveFirst(file, 9, key, 4);
       },
       DOVEK_STATUS_CODE_INVALID_INDEX},
      {"key last into a null buffer with a size",
       [](dovek_file file) { return DovekFileKeyRetrieveLast(file, 0, nullptr, 4); },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"key first with a negative size",
       [](dovek_file file) {
         // The buffer is real and index 0 exists, so only the size of -4 is wrong.
         char key[4];
         return DovekFileKeyRetrieveFirst(file, 0, key, -4);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"key lookup of the wrong length",
       [](dovek_file file) {
         // Key 2 does exist; only the length of 2, against a key of 4 bytes, is wrong, so the
         // answer must not be that the key was not found.
         const int32_t key = 2;
         return DovekFileKeyRetrieve(file, DOVEK_COMPARISON_EQUAL, 0, &key, 2);
       },
       DOVEK_STATUS_CODE_INVALID_KEY_LENGTH},
      {"key lookup with a null key",
       [](dovek_file file) {
         return DovekFileKeyRetrieve(file, DOVEK_COMPARISON_EQUAL, 0, nullptr, 4);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"read by a cursor position along an unknown index",
       [](dovek_file file) {
         char buffer[kRecordLength];
         DovekFileRecordRetrieveByCursorPosition(file, 4, 2, buffer, kRecordLength, 0);
         return StatusOf(file);
       },
       DOVEK_STATUS_CODE_INVALID_INDEX},
      {"read a cursor position no record has",
       [](dovek_file file) {
         // Index 0 is valid here, unlike in the case before, so the status speaks of the position
         // 999 alone.
         char buffer[kRecordLength];
         DovekFileRecordRetrieveByCursorPosition(file, 0, 999, buffer, kRecordLength, 0);
         return StatusOf(file);
       },
       DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND},
      {"numerator with a zero denominator",
       [](dovek_file file) {
         // Key 1 and its index both exist, which leaves the zero denominator as the reason.
         const int32_t key = 1;
         DovekFileGetNumerator(file, 0, &key, 4, 0, 0);
         return StatusOf(file);
       },
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"percentage along an unknown index",
       [](dovek_file file) {
         const int32_t key = 1;
         DovekFileGetPercentage(file, 3, &key, 4, 0);
         return StatusOf(file);
       },
       DOVEK_STATUS_CODE_INVALID_INDEX},
  };
  std::string buffer(kRecordLength, '\0');
  // All cases share one file and failed expectations don't stop the loop, so a call that wrongly
  // went through, such as a create that raised the count to 3, would make later cases fail too.
  // Look at the first failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the handle back on the record with key 1 before each case, so no case depends on the
    // place the last one left. Without a current record the checks below would mean nothing, hence
    // the assertion.
    ASSERT_EQ(DovekFileRecordRetrieveFirst(f.file(), 0, &buffer[0], kRecordLength, 0),
              kRecordLength);
    const int64_t position = DovekFileGetCursorPosition(f.file());
    EXPECT_EQ(c.call(f.file()), c.status);
    // Checked before the handle is used again. For calls that return their status directly, this
    // shows that the returned and the stored status agree.
    EXPECT_EQ(StatusOf(f.file()), c.status) << "the last status names the refusal";
    EXPECT_EQ(DovekFileGetCursorPosition(f.file()), position) << "the handle did not move";
    // The chunk read below still expects the first record, so the count has to leave the handle's
    // place as it was.
    EXPECT_EQ(CountRecords(f.file()), 2);
    // Eight bytes more than the record holds: an append that went through would return more than
    // kRecordLength, which a buffer of the exact size would hide.
    std::string current(kRecordLength + 8, '\0');
    EXPECT_EQ(DovekFileRecordRetrieveChunk(f.file(), 0, kRecordLength + 8, &current[0],
                                           kRecordLength + 8, 0),
              kRecordLength)
        << "the current record kept its length";
    // Drops the spare zero bytes, which would otherwise make the strings differ in length.
    current.resize(kRecordLength);
    // Comparing every byte also catches a write that was refused only after part of it was done,
    // such as a key already changed to 2.
    EXPECT_EQ(current, TestRecord(1, "first"));
  }
}

}  // namespace
}  // namespace dovek::test
