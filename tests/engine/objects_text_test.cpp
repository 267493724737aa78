// Texts of enumeration values and status codes: every documented value has its own text, and an
// unknown value gets a lasting text that says it is unknown, with its number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dovekC.h"

namespace {

// One text function with the values it must know. The second test uses the same list to leave out
// known values, so a value missing from the list is expected to have an "unknown" text.
struct Enumeration {
  const char* name;
  const char* (*to_string)(int32_t);
  std::vector<int32_t> values;
};

std::vector<int32_t> IndexValues() {
  std::vector<int32_t> values = {DOVEK_INDEX_NONE};
  // The bound is included: DOVEK_INDEX_MAXIMUM is itself a valid index number.
  for (int32_t i = 0; i <= DOVEK_INDEX_MAXIMUM; ++i) values.push_back(i);
  return values;
}

// The lists have gaps on purpose for the tests: 7 is absent from StatusCode, so it is tried there
// as an unknown value, while for DataType and Index it is a known one.
const std::vector<Enumeration>& Enumerations() {
  static const std::vector<Enumeration> all = {
      {"ACSMode", DovekACSModeToString, {0, 1, 2, 3, 4}},
      {"DataType", DovekDataTypeToString, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"DuplicateMode", DovekDuplicateModeToString, {0, 1}},
      {"FileVersion", DovekFileVersionToString, {0, 100}},
      {"FreeSpaceThreshold", DovekFreeSpaceThresholdToString, {0, 10, 20, 30}},
      {"Index", DovekIndexToString, IndexValues()},
      {"LockMode", DovekLockModeToString, {0, 1, 2, 3, 4}},
      {"NullKeyMode", DovekNullKeyModeToString, {0, 1, 2}},
      {"OwnerMode", DovekOwnerModeToString, {0, 1, 2}},
      {"PageLockType", DovekPageLockTypeToString, {0, 1, 2, 3}},
      {"PageSize", DovekPageSizeToString, {0, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536}},
      {"RecordCompressionMode", DovekRecordCompressionModeToString, {0, 1, 2}},
      {"SystemDataMode", DovekSystemDataModeToString, {0, 1, 2}},
      {"VariableLengthRecordsMode", DovekVariableLengthRecordsModeToString, {0, 1, 2}},
      {"VersionType", DovekVersionTypeToString, {0, 1, 2}},
      {"StatusCode",
       DovekStatusCodeToString,
       {0,  1,  2,  3,  4,  5,  6,  8,  9,  10, 11, 12,   13,   14,   15,   16,
        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,   29,   30,   31,   32,
        33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 1001, 1002, 1015, 2000, 2007}},
  };
  return all;
}

// Texts made for unknown values begin with "unknown "; known texts never do.
bool SaysUnknown(const char* text) {
  // Compares 8 characters, the word and the space after it. A null text gives false, so
  // ASSERT_TRUE on the result also catches null.
  return text != nullptr && std::strncmp(text, "unknown ", 8) == 0;
}

TEST(ObjectsTextTest, EveryKnownValueHasItsOwnText) {
  for (const Enumeration& e : Enumerations()) {
    SCOPED_TRACE(e.name);
    // Holds strings and not pointers, so equal texts at different addresses still count as shared.
    // It starts empty for each enumeration, so two enumerations may use the same text.
    std::set<std::string> seen;
    for (int32_t value : e.values) {
      SCOPED_TRACE(value);
      const char* text = e.to_string(value);
      ASSERT_NE(text, nullptr);
      EXPECT_GT(std::strlen(text), 0u);
      EXPECT_FALSE(SaysUnknown(text)) << text;
      // insert() reports false in `second` when the text is already in the set.
      EXPECT_TRUE(seen.insert(text).second) << "two values share the text " << text;
    }
  }
}

TEST(ObjectsTextTest, UnknownValuesSayUnknownWithTheirNumberAndLast) {
  const int32_t unknown_values[] = {-2, 7, 12345, INT32_MIN, INT32_MAX};
  for (const Enumeration& e : Enumerations()) {
    SCOPED_TRACE(e.name);
    for (int32_t value : unknown_values) {
      // Some of these numbers are known to some enumerations, such as 7 as an index, and the first
      // test covers them there.
      if (std::find(e.values.begin(), e.values.end(), value) != e.values.end()) continue;
      SCOPED_TRACE(value);
      const char* text = e.to_string(value);
      ASSERT_TRUE(SaysUnknown(text));
      EXPECT_NE(std::strstr(text, std::to_string(value).c_str()), nullptr) << text;
      // Keeps the characters themselves, because `text` is just a pointer and would show the new
      // content if the library reused one buffer for its answers.
      const std::string copy = text;
      // Asks for a neighbouring value. For INT32_MAX it goes down to 2147483646, because adding 1
      // would overflow a signed integer, which is undefined.
      e.to_string(value == INT32_MAX ? value - 1 : value + 1);  // must not disturb the first
      // Compares two pointers: asking again must give the very same stored text. The next line
      // compares characters, because `copy` is a std::string.
      EXPECT_EQ(e.to_string(value), text);
      EXPECT_EQ(copy, text);
    }
  }
}

TEST(ObjectsTextTest, StatusTextsNameTheirMeaning) {
  EXPECT_STREQ(DovekStatusCodeToString(DOVEK_STATUS_CODE_SUCCESS), "success");
  EXPECT_NE(std::strstr(DovekStatusCodeToString(DOVEK_STATUS_CODE_END_OF_FILE), "end of file"),
            nullptr);
  EXPECT_NE(std::strstr(DovekStatusCodeToString(DOVEK_STATUS_CODE_INVALID_HANDLE), "handle"),
            nullptr);
  EXPECT_STREQ(DovekIndexToString(7), "index 7");
}

TEST(ObjectsTextTest, UnknownTextsAreSafeFromManyThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so the vector never reallocates, and each thread writes just
  // its own element; no lock is needed.
  std::vector<const char*> texts(8);
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop goes on changing it, while `texts` may be captured
    // by reference because the threads are joined before it goes away.
    threads.emplace_back([&texts, t] {
      // The eight threads ask for the same 200 values, so they compete to be the first to make
      // each text.
      for (int32_t value = 5000; value < 5200; ++value) DovekLockModeToString(value);
      texts[t] = DovekLockModeToString(5100);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Compares addresses, read after the joins: however the threads raced, a value must end up with
  // one stored text that all eight received.
  for (const char* text : texts) EXPECT_EQ(text, texts[0]);
  EXPECT_STREQ(texts[0], "unknown lock mode 5100");
}

// The store of unknown texts is bounded: past its limit the text still says unknown, never null.
// Run in a child process, so that the full store does not change what other tests see.
TEST(ObjectsTextTest, FloodOfUnknownValuesStillGetsTexts) {
  // The block runs in the child process and reports through its exit code: 1 at the first of 6000
  // values whose text is null or does not say unknown, 0 if the last value still has such a text
  // when asked again. Both paths must call std::exit, since EXPECT_EXIT fails if the block runs to
  // its end.
  EXPECT_EXIT(
      {
        for (int32_t value = 1000000; value < 1006000; ++value) {
          if (!SaysUnknown(DovekPageLockTypeToString(value))) std::exit(1);
        }
        std::exit(SaysUnknown(DovekPageLockTypeToString(1005999)) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
