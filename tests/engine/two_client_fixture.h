// Two clients with a handle each on one file of the storage tests' layout, holding records with
// keys 1..record_count, in the suite's location: the ground of the lock tests.
#ifndef DOVEK_TESTS_ENGINE_TWO_CLIENT_FIXTURE_H
#define DOVEK_TESTS_ENGINE_TWO_CLIENT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "dovekC.h"
#include "storage_test_support.h"
#include "test_location.h"

namespace dovek::test {

class TwoClientFile : public ::testing::Test {
 public:
  explicit TwoClientFile(int32_t record_count) : record_count_(record_count) {}

  void SetUp() override {
    for (dovek_client c : {a_.get(), b_.get()}) ASSERT_EQ(EnterLocation(c, location_), 0);
    ASSERT_EQ(CreateTestFile(a_.get(), "locks.dvk"), 0);
    mine_ = OpenTestFile(a_.get(), "locks.dvk");
    theirs_ = OpenTestFile(b_.get(), "locks.dvk");
    ASSERT_NE(mine_, nullptr);
    ASSERT_NE(theirs_, nullptr);
    for (int32_t key = 1; key <= record_count_; ++key) {
      ASSERT_EQ(CreateTestRecord(mine_, key, "r"), 0);
    }
  }

  // Reads the record with `key` through `file` with a lock mode; returns the status.
  static int32_t Read(dovek_file file, int32_t key, int32_t lock_mode) {
    std::string buffer(kRecordLength, '\0');
    DovekFileRecordRetrieve(file, DOVEK_COMPARISON_EQUAL, 0, &key, 4, &buffer[0], kRecordLength,
                            lock_mode);
    return DovekFileGetLastStatusCode(file);
  }

  // Public, so that the tables of attempts in the tests can reach them.
  const int32_t record_count_;
  TestLocation location_;
  Client a_;  // owns mine_
  Client b_;  // owns theirs_
  dovek_file mine_ = nullptr;
  dovek_file theirs_ = nullptr;
};

}  // namespace dovek::test

#endif  // DOVEK_TESTS_ENGINE_TWO_CLIENT_FIXTURE_H
