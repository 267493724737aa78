// DovekDocumentSet on its own: order, duplicates, copies sharing one set, and the empty set.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "collection_fixture.h"
#include "dovek.h"

namespace dovek::test {
namespace {

TEST(DocumentSetTest, NewSetIsEmptyAndPopOnEmptyChangesNothing) {
  DovekDocumentSet set;
  EXPECT_EQ(set.Size(), 0);
  EXPECT_EQ(set.GetLastStatusCode(), Dovek::STATUS_CODE_SUCCESS);
  // No document can have this identifier: stored identifiers are 32-bit.
  EXPECT_EQ(set.Pop(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(set.Size(), 0);
}

using DocumentSetCopyTest = CollectionFixture;

TEST_F(DocumentSetCopyTest, CopiesShareOneSetThatOutlivesTheOriginal) {
  const int64_t a = Create(R"({"n":1})");
  const int64_t b = Create(R"({"n":2})");
  DovekDocumentSet copy;
  {
    DovekDocumentSet original;
    ASSERT_EQ(collection_.Query(&original, "{}"), Dovek::STATUS_CODE_SUCCESS);
    copy = original;
    EXPECT_EQ(original.Pop(), a);  // a pop through one is seen through the other
    EXPECT_EQ(copy.Size(), 1);
  }
  EXPECT_EQ(copy.Size(), 1);
  EXPECT_EQ(copy.Pop(), b);

  // A query into a copy fills the set both share.
  DovekDocumentSet second_copy;
  second_copy = copy;
  ASSERT_EQ(collection_.Query(&second_copy, R"({"n":2})"), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(copy.Size(), 1);
  EXPECT_EQ(copy.Pop(), b);
  EXPECT_EQ(second_copy.Size(), 0);
}

}  // namespace
}  // namespace dovek::test
