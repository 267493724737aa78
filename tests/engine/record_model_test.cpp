// A randomized test that holds the record manager against a simple model (a std::map): creates,
// updates and deletes through two handles of one client, while one handle scans in both
// directions along an index with duplicates and along cursor positions, and looks keys up with
// every comparison. Any disagreement names the seed and the step.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>

#include "records_fixture.h"

namespace dovek::test {
namespace {

constexpr int32_t kLength = 8;

struct ModelRecord {
  int32_t key;
  int32_t serial;
};

// A place along index 0 is (key, cursor position); along index -1 the key is unused.
using Place = std::pair<int32_t, int64_t>;

class Model {
 public:
  std::map<int64_t, ModelRecord> records;  // by cursor position

  Place PlaceOf(int32_t index, int64_t position) const {
    return {index == 0 ? records.at(position).key : 0, position};
  }
  // The record after (or before) `place` along `index`.
  std::optional<int64_t> Step(int32_t index, const Place& place, bool forward) const {
    std::optional<int64_t> best;
    for (const auto& [position, record] : records) {
      const Place candidate{index == 0 ? record.key : 0, position};
      if (forward ? !(place < candidate) : !(candidate < place)) continue;
      if (!best ||
          (forward ? candidate < PlaceOf(index, *best) : PlaceOf(index, *best) < candidate)) {
        best = position;
      }
    }
    return best;
  }
  // What a lookup by comparison along index 0 finds.
  std::optional<int64_t> Find(int32_t comparison, int32_t key) const {
    const bool forward = comparison == DOVEK_COMPARISON_EQUAL ||
                         comparison == DOVEK_COMPARISON_GREATER ||
                         comparison == DOVEK_COMPARISON_GREATER_OR_EQUAL;
    std::optional<int64_t> best;
    for (const auto& [position, record] : records) {
      const int32_t k = record.key;
      const bool holds = (comparison == DOVEK_COMPARISON_EQUAL && k == key) ||
                         (comparison == DOVEK_COMPARISON_GREATER && k > key) ||
                         (comparison == DOVEK_COMPARISON_GREATER_OR_EQUAL && k >= key) ||
                         (comparison == DOVEK_COMPARISON_LESS && k < key) ||
                         (comparison == DOVEK_COMPARISON_LESS_OR_EQUAL && k <= key);
      if (!holds) continue;
      const Place candidate{k, position};
      if (!best || (forward ? candidate < PlaceOf(0, *best) : PlaceOf(0, *best) < candidate)) {
        best = position;
      }
    }
    return best;
  }
};

// What the scanning handle holds, mirrored.
struct Scanner {
  int32_t index = 0;
  bool positioned = false;
  Place place{0, 0};
  std::optional<int64_t> current;
};

std::string Record(int32_t key, int32_t serial) { return Le(key) + Le(serial); }

void RunModel(uint32_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
               {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_DUPLICATE_MODE_ALLOWED)});
  dovek_file scanner_file = f.file();
  dovek_file writer = f.Open(f.client());
  std::mt19937 random(seed);
  auto below = [&](int n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  Model model;
  Scanner scanner;
  int32_t serial = 0;
  std::string buffer(kLength, '\0');

  // Checks what a positioning call delivered against the model's answer, and moves the mirror.
  auto expect_at = [&](int32_t length, std::optional<int64_t> expected, int32_t missing_status,
                       int32_t index) {
    if (!expected) {
      EXPECT_EQ(length, 0);
      EXPECT_EQ(DovekFileGetLastStatusCode(scanner_file), missing_status);
      return;
    }
    ASSERT_EQ(length, kLength);
    EXPECT_EQ(FromLe<int32_t>(buffer, 4), model.records.at(*expected).serial);
    EXPECT_EQ(DovekFileGetCursorPosition(scanner_file), *expected);
    scanner.index = index;
    scanner.positioned = true;
    scanner.place = model.PlaceOf(index, *expected);
    scanner.current = *expected;
  };

  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int32_t key = below(40);
    switch (below(10)) {
      case 0:
      case 1: {  // create through the writer
        std::string record = Record(key, ++serial);
        ASSERT_EQ(DovekFileRecordCreate(writer, &record[0], kLength), 0);
        model.records[DovekFileGetCursorPosition(writer)] = {key, serial};
        break;
      }
      case 2: {  // update or delete a random record through the writer
        if (model.records.empty()) break;
        auto it = std::next(model.records.begin(), below(static_cast<int>(model.records.size())));
        ASSERT_EQ(
            DovekFileRecordRetrieveByCursorPosition(writer, 0, it->first, &buffer[0], kLength, 0),
            kLength);
        if (below(2) == 0) {
          const std::string record = Record(key, ++serial);
          ASSERT_EQ(DovekFileRecordUpdate(writer, record.data(), kLength), 0);
          it->second = {key, serial};
        } else {
          ASSERT_EQ(DovekFileRecordDelete(writer), 0);
          if (scanner.current == it->first) scanner.current.reset();
          model.records.erase(it);
        }
        break;
      }
      case 3: {  // update or delete the scanner's current record through the scanner
        if (!scanner.current) break;
        if (below(2) == 0) {
          const std::string record = Record(key, ++serial);
          ASSERT_EQ(DovekFileRecordUpdate(scanner_file, record.data(), kLength), 0);
          model.records[*scanner.current] = {key, serial};
          scanner.place = model.PlaceOf(scanner.index, *scanner.current);
        } else {
          ASSERT_EQ(DovekFileRecordDelete(scanner_file), 0);
          model.records.erase(*scanner.current);
          scanner.current.reset();
        }
        break;
      }
      case 4: {  // lookup by a random comparison
        const int32_t comparisons[] = {DOVEK_COMPARISON_EQUAL, DOVEK_COMPARISON_GREATER,
                                       DOVEK_COMPARISON_GREATER_OR_EQUAL, DOVEK_COMPARISON_LESS,
                                       DOVEK_COMPARISON_LESS_OR_EQUAL};
        const int32_t comparison = comparisons[below(5)];
        const std::string k = Le(key);
        const int32_t length = DovekFileRecordRetrieve(scanner_file, comparison, 0, k.data(), 4,
                                                       &buffer[0], kLength, 0);
        expect_at(length, model.Find(comparison, key), DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND, 0);
        break;
      }
      case 5: {  // first or last along a random index
        const int32_t index = below(2) == 0 ? 0 : DOVEK_INDEX_NONE;
        const bool first = below(2) == 0;
        const int32_t length =
            first ? DovekFileRecordRetrieveFirst(scanner_file, index, &buffer[0], kLength, 0)
                  : DovekFileRecordRetrieveLast(scanner_file, index, &buffer[0], kLength, 0);
        const Place before_all{INT32_MIN, INT64_MIN};
        const Place after_all{INT32_MAX, INT64_MAX};
        expect_at(length, model.Step(index, first ? before_all : after_all, first),
                  DOVEK_STATUS_CODE_END_OF_FILE, index);
        break;
      }
      default: {  // a few steps of a scan
        const bool forward = below(2) == 0;
        for (int i = below(6) + 1; i > 0; --i) {
          const int32_t length =
              forward ? DovekFileRecordRetrieveNext(scanner_file, &buffer[0], kLength, 0)
                      : DovekFileRecordRetrievePrevious(scanner_file, &buffer[0], kLength, 0);
          if (!scanner.positioned) {
            EXPECT_EQ(DovekFileGetLastStatusCode(scanner_file),
                      DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
            break;
          }
          const std::optional<int64_t> expected = model.Step(scanner.index, scanner.place, forward);
          const int32_t index = scanner.index;
          expect_at(length, expected, DOVEK_STATUS_CODE_END_OF_FILE, index);
          if (!expected) break;
        }
        break;
      }
    }
    if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
  }
}

TEST(RecordModel, EngineAgreesWithAMapModel) {
  for (uint32_t seed : {1u, 2u, 3u, 20260101u}) RunModel(seed);
}

}  // namespace
}  // namespace dovek::test
