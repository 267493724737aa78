// A collection named relative to the client's current directory, which is the test's location:
// a directory on this machine, or in the suite's server run a database on the test server. The
// same steps give the same answers in both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dovek.h"
#include "test_location.h"

namespace dovek::test {
namespace {

std::vector<int64_t> Found(DovekCollection& collection, const char* query,
                           Dovek::StatusCode* status) {
  DovekDocumentSet found;
  *status = collection.Query(&found, query);
  std::vector<int64_t> identifiers;
  while (found.Size() > 0) identifiers.push_back(found.Pop());
  return identifiers;
}

class CollectionLocationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(EnterLocation(client_, location_), Dovek::STATUS_CODE_SUCCESS);
  }

  TestLocation location_;
  DovekClient client_;
};

TEST_F(CollectionLocationsTest, DocumentsQueriesIndexesAndTransactionsThroughRelativeNames) {
  ASSERT_EQ(client_.CollectionCreate("planets.dvk"), Dovek::STATUS_CODE_SUCCESS);
  DovekCollection planets;
  ASSERT_EQ(client_.CollectionOpen(&planets, "planets.dvk"), Dovek::STATUS_CODE_SUCCESS);
  const char* texts[] = {R"({"name": "Mercury", "moons": 0})", R"({"name": "Earth", "moons": 1})",
                         R"({"name": "Jupiter", "moons": 95})",
                         R"({"name": "Saturn", "moons": 146})", R"({"name": "Pluto", "moons": 5})"};
  std::vector<int64_t> ids;
  for (const char* text : texts) {
    ids.push_back(planets.DocumentCreate(text, "", 0));
    ASSERT_EQ(planets.GetLastStatusCode(), Dovek::STATUS_CODE_SUCCESS) << text;
  }
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 4, 5}));

  Dovek::StatusCode status;
  EXPECT_EQ(Found(planets, R"({"moons": {"$gt": 50}})", &status),
            (std::vector<int64_t>{ids[2], ids[3]}));
  EXPECT_EQ(status, Dovek::STATUS_CODE_SUCCESS);

  // A field index answers as the scan did, and follows every later write.
  ASSERT_EQ(planets.IndexCreate("moons"), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(Found(planets, R"({"moons": {"$gt": 50}})", &status),
            (std::vector<int64_t>{ids[2], ids[3]}));
  ASSERT_EQ(planets.DocumentUpdate(ids[1], R"({"name": "Earth", "moons": 60})", "", 0),
            Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(planets.DocumentDelete(ids[3]), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(Found(planets, R"({"moons": {"$gt": 50}})", &status),
            (std::vector<int64_t>{ids[1], ids[2]}));
  EXPECT_STREQ(planets.DocumentRetrieve(ids[1]), R"({"name": "Earth", "moons": 60})");
  EXPECT_EQ(planets.DocumentRetrieve(ids[3]), nullptr);

  // A document write begins and ends a transaction of its own: inside the caller's it is
  // refused and changes nothing.
  ASSERT_EQ(client_.TransactionBegin(Dovek::TRANSACTION_MODE_EXCLUSIVE, Dovek::LOCK_MODE_NONE),
            Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(planets.DocumentCreate(R"({"name": "Ceres", "moons": 70})", "", 0), -1);
  EXPECT_EQ(planets.GetLastStatusCode(), Dovek::STATUS_CODE_TRANSACTION_ACTIVE);
  ASSERT_EQ(client_.TransactionAbort(), Dovek::STATUS_CODE_SUCCESS);
  const int64_t ceres = planets.DocumentCreate(R"({"name": "Ceres", "moons": 70})", "", 0);
  ASSERT_EQ(planets.GetLastStatusCode(), Dovek::STATUS_CODE_SUCCESS);
  const std::vector<int64_t> expected{ids[1], ids[2], ceres};
  EXPECT_EQ(Found(planets, R"({"moons": {"$gt": 50}})", &status), expected);

  // A bad query gets the same status wherever the collection lives.
  testing::internal::CaptureStderr();
  Found(planets, R"({"moons": {"$gt": )", &status);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);

  ASSERT_EQ(client_.CollectionClose(&planets), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(client_.CollectionDelete("planets.dvk"), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_NE(client_.CollectionOpen(&planets, "planets.dvk"), Dovek::STATUS_CODE_SUCCESS);
}

}  // namespace
}  // namespace dovek::test
