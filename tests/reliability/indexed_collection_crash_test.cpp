// A writer of a collection with field indexes, killed with SIGKILL at random moments: the index
// file commits after the collection file, so a kill between the two leaves an index that lags
// behind the documents and says so, never one that answers for documents it does not hold. The
// next write through the collection builds a lagging index again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dovek.h"
#include "reliability_support.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

constexpr char kCollection[] = "people.dvk";

std::string Document(int64_t n) {
  return "{\"n\": " + std::to_string(n % 50) + ", \"tag\": \"t" + std::to_string(n % 7) +
         "\", \"pad\": \"" + std::string(static_cast<size_t>(n % 200), 'x') + "\"}";
}

// The matches of `query`, with the indexes used or not.
std::set<int64_t> Matches(DovekCollection& collection, const char* query, bool with_indexes) {
  collection.SetIndexesUsed(with_indexes);
  DovekDocumentSet set;
  EXPECT_EQ(collection.Query(&set, query), 0) << query;
  std::set<int64_t> identifiers;
  while (set.Size() > 0) identifiers.insert(set.Pop());
  collection.SetIndexesUsed(true);
  return identifiers;
}

TEST(IndexedCollectionCrashTest, AKilledWriterLeavesIndexesThatLagOrAnswerAsTheScanDoes) {
  TempDirectory directory;
  {
    DovekClient client;
    ASSERT_EQ(client.SetCurrentDirectory(directory.path().c_str()), 0);
    ASSERT_EQ(client.CollectionCreate(kCollection), 0);
    DovekCollection collection;
    ASSERT_EQ(client.CollectionOpen(&collection, kCollection), 0);
    ASSERT_EQ(collection.IndexCreate("n"), 0);
    ASSERT_EQ(collection.IndexCreate("tag"), 0);
  }
  Watchdog watchdog(120, "the indexed crash rounds");
  Random random(101);
  constexpr int kRounds = 40;
  int rounds_that_left_a_lag = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ChildProcess writer([&](int report_fd) {
      DovekClient client;
      client.SetCurrentDirectory(directory.path().c_str());
      DovekCollection collection;
      Report(report_fd, client.CollectionOpen(&collection, kCollection) == 0 ? "ready" : "failed");
      Random steps(static_cast<uint64_t>(round) + 1);
      for (int64_t n = 0;; ++n) {
        const int64_t identifier = collection.DocumentCreate(Document(n).c_str(), nullptr, 0);
        // Now and then an earlier document changes or goes, so entries are removed as well.
        if (identifier > 3 && steps.Below(3) == 0) {
          collection.DocumentUpdate(identifier - 2, Document(n + 3).c_str(), nullptr, 0);
        } else if (identifier > 3 && steps.Below(5) == 0) {
          collection.DocumentDelete(identifier - 3);
        }
      }
    });
    std::vector<std::string> lines;
    ASSERT_TRUE(writer.ReadLines(10000, &lines));
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.front(), "ready");
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random.Below(30000)));
    writer.Kill();

    DovekClient client;
    ASSERT_EQ(client.SetCurrentDirectory(directory.path().c_str()), 0);
    DovekCollection collection;
    ASSERT_EQ(client.CollectionOpen(&collection, kCollection), 0);
    std::vector<std::string> faults;
    ASSERT_EQ(collection.IndexCheck(&faults, false), 0);
    for (const std::string& fault : faults) {
      EXPECT_NE(fault.find("lagging"), std::string::npos)
          << "an index that does not lag disagrees with the documents: " << fault;
    }
    if (!faults.empty()) ++rounds_that_left_a_lag;
    for (const char* query : {"{\"n\": 7}", "{\"tag\": {\"$gte\": \"t3\"}}"}) {
      EXPECT_EQ(Matches(collection, query, true), Matches(collection, query, false)) << query;
    }
    // The next write brings every index up to date again.
    ASSERT_GT(collection.DocumentCreate(Document(round).c_str(), nullptr, 0), 0);
    ASSERT_EQ(collection.IndexCheck(&faults, false), 0);
    EXPECT_TRUE(faults.empty()) << faults.front();
    if (HasFailure()) return;
  }
  // Not every kill falls between the two commits; the count shows how many did.
  std::printf("%d of %d rounds left an index lagging\n", rounds_that_left_a_lag, kRounds);
}

}  // namespace
}  // namespace dovek::test
