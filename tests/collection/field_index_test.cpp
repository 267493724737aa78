// Field indexes: the entry keys and summary of one document, and a collection's indexes kept
// equal to what its documents give through creates, updates, deletes, failed writes, and the
// collection's own delete and rename.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include "collection_fixture.h"
#include "field_index_entries.h"
#include "index_plan.h"
#include "processes_together.h"

namespace dovek::test {
namespace {

using collection::EntryKey;
using collection::SummaryBits;

std::vector<EntryKey> EntriesFor(const char* json, const char* field, SummaryBits* bits) {
  std::vector<EntryKey> entries;
  collection::TextEntries(json, field, 1, 7, &entries, bits);
  return entries;
}

EntryKey KeyOf(const char* value_json) {
  cJSON* value = cJSON_Parse(value_json);
  EntryKey key = collection::EncodeEntryValue(1, value);
  collection::SetEntryIdentifier(&key, 7);
  cJSON_Delete(value);
  return key;
}

TEST(FieldIndexEntries, KeysRunByKindThenValueInTheComparisonsOrder) {
  // Each list ascends as the query language orders its values.
  const std::vector<std::vector<const char*>> ascending = {
      {"-1e400", "-2.5", "-1", "0", "1e-300", "1", "2", "10", "1e400"},
      {"\"\"", "\"A\"", "\"a\"", "\"ab\"", "\"b\"", "\"\xc3\xa9\""},
      {"false", "true"}};
  for (const auto& values : ascending) {
    for (size_t i = 1; i < values.size(); ++i) {
      EXPECT_LT(KeyOf(values[i - 1]), KeyOf(values[i])) << values[i - 1] << " < " << values[i];
    }
  }
  EXPECT_EQ(KeyOf("-0"), KeyOf("0"));
  EXPECT_EQ(KeyOf("1.0"), KeyOf("1"));
}

TEST(FieldIndexEntries, LongStringsKeepAPrefixAndAFlag) {
  const std::string prefix(collection::kEntryStringPrefixLength, 'x');
  const EntryKey exact = KeyOf(("\"" + prefix + "\"").c_str());
  const EntryKey longer = KeyOf(("\"" + prefix + "a\"").c_str());
  const EntryKey longest = KeyOf(("\"" + prefix + "b\"").c_str());
  EXPECT_EQ(exact[collection::kEntryFlagOffset], 0);
  EXPECT_EQ(longer[collection::kEntryFlagOffset], 1);
  EXPECT_LT(exact, longer);
  EXPECT_EQ(longer, longest);  // cut to one prefix: only the document tells them apart
  EXPECT_LT(longer, KeyOf(("\"" + prefix.substr(1) + "y\"").c_str()));
}

TEST(FieldIndexEntries, ValuesTheFieldReachesAndTheSummaryBits) {
  using namespace collection;
  struct Case {
    const char* json;
    const char* field;
    std::vector<const char*> values;
    SummaryBits bits;
  };
  const unsigned number = 1u << kHoldsNumber, string = 1u << kHoldsString, null = 1u << kHoldsNull,
                 object = 1u << kHoldsObject, array = 1u << kHoldsArray,
                 mixed = 1u << kHoldsMixedArray;
  const std::vector<Case> cases = {
      {R"({"a": 5})", "a", {"5"}, number},
      {R"({"a": null})", "a", {"null"}, null},
      {R"({"a": {"b": 1}})", "a", {}, object},
      {R"({"b": 1})", "a", {}, 1u << kMissing},
      {R"([1, 2])", "a", {}, 1u << kMissing},
      {R"({"a": [3, 1, 3, [2]]})", "a", {"1", "2", "3"}, number | array},
      {R"({"a": [1, "x", null]})",
       "a",
       {"null", "1", "\"x\""},
       number | string | null | array | mixed},
      {R"({"a": [{"b": 1}]})", "a", {}, object | array | mixed},
      {R"({"a": []})", "a", {}, array},
      {R"({"a": {"b": 2}, "a.b": 9})", "a.b", {"9"}, number},  // the exact name first
      {R"({"a": [{"b": 2}, {"b": "y"}, {"c": 1}]})", "a.b", {"2", "\"y\""}, number | string},
      {R"({"a": 1, "a": "second"})", "a", {"1"}, number},
      {R"({"a": 1)", "a", {}, 1u << kUnreadable},
  };
  for (const Case& c : cases) {
    SummaryBits bits = 0;
    const std::vector<EntryKey> entries = EntriesFor(c.json, c.field, &bits);
    std::vector<EntryKey> expected;
    for (const char* value : c.values) expected.push_back(KeyOf(value));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected) << c.json;
    EXPECT_EQ(bits, c.bits) << c.json;
  }
}

class FieldIndexTest : public CollectionFixture {
 protected:
  // The entries and summary of every index as the documents of the collection give them,
  // against what the index file holds.
  void ExpectIndexesMatchDocuments(const std::map<int64_t, std::string>& documents) {
    std::vector<DovekFieldIndex> indexes;
    ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
    std::vector<EntryKey> expected;
    for (size_t i = 0; i < indexes.size(); ++i) {
      collection::Summary summary{};
      for (const auto& [identifier, json] : documents) {
        std::vector<EntryKey> entries;
        SummaryBits bits = 0;
        collection::TextEntries(json.c_str(), indexes[i].field.c_str(), static_cast<int>(i + 1),
                                static_cast<int32_t>(identifier), &entries, &bits);
        collection::CountSummary(bits, 1, &summary);
        expected.insert(expected.end(), entries.begin(), entries.end());
      }
      EXPECT_EQ(indexes[i].numbers, summary[collection::kHoldsNumber]) << indexes[i].field;
      EXPECT_EQ(indexes[i].strings, summary[collection::kHoldsString]) << indexes[i].field;
      EXPECT_EQ(indexes[i].nulls, summary[collection::kHoldsNull]) << indexes[i].field;
      EXPECT_EQ(indexes[i].arrays, summary[collection::kHoldsArray]) << indexes[i].field;
      EXPECT_EQ(indexes[i].missing, summary[collection::kMissing]) << indexes[i].field;
      EXPECT_EQ(indexes[i].unreadable, summary[collection::kUnreadable]) << indexes[i].field;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(StoredEntries(), expected);
    // The collection's own check agrees: every count of every summary, the documents' too.
    std::vector<std::string> faults;
    EXPECT_EQ(collection_.IndexCheck(&faults, false), Dovek::STATUS_CODE_SUCCESS);
    EXPECT_EQ(faults, std::vector<std::string>{});
  }

  // Every entry record of the index file, catalog records left out.
  std::vector<EntryKey> StoredEntries() {
    std::vector<EntryKey> entries;
    DovekFile plain;
    EXPECT_EQ(client_.FileOpen(&plain, (path_ + ".index").c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                               Dovek::LOCATION_MODE_DEFAULT),
              Dovek::STATUS_CODE_SUCCESS);
    std::vector<unsigned char> buffer(1 << 14);
    const auto size = static_cast<int32_t>(buffer.size());
    int32_t length =
        plain.RecordRetrieveFirst(Dovek::INDEX_0, buffer.data(), size, Dovek::LOCK_MODE_NONE);
    while (plain.GetLastStatusCode() == Dovek::STATUS_CODE_SUCCESS) {
      if (buffer[0] != 0) {
        EXPECT_EQ(length, collection::kEntryKeyLength);
        EntryKey key;
        std::copy(buffer.begin(), buffer.begin() + collection::kEntryKeyLength, key.begin());
        entries.push_back(key);
      }
      length = plain.RecordRetrieveNext(buffer.data(), size, Dovek::LOCK_MODE_NONE);
    }
    client_.FileClose(&plain);
    return entries;
  }
};

TEST_F(FieldIndexTest, BuiltOverExistingDocumentsAndKeptThroughEveryWrite) {
  std::map<int64_t, std::string> documents;
  for (const char* json : {R"({"uid": 1, "tags": ["a", "b"]})", R"({"uid": "one"})",
                           R"({"tags": [1, {"x": 1}], "uid": null})", R"([1, 2])"}) {
    documents[Create(json)] = json;
  }
  ASSERT_EQ(collection_.IndexCreate("uid"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(collection_.IndexCreate("tags"), Dovek::STATUS_CODE_SUCCESS);
  ExpectIndexesMatchDocuments(documents);

  const char* created = R"({"uid": 1, "tags": "a"})";
  documents[Create(created)] = created;
  const int64_t first = documents.begin()->first;
  const char* updated = R"({"uid": [2, 2, 3], "tags": ["b"]})";
  ASSERT_EQ(collection_.DocumentUpdate(first, updated, nullptr, 0), Dovek::STATUS_CODE_SUCCESS);
  documents[first] = updated;
  const int64_t second = std::next(documents.begin())->first;
  ASSERT_EQ(collection_.DocumentDelete(second), Dovek::STATUS_CODE_SUCCESS);
  documents.erase(second);
  ExpectIndexesMatchDocuments(documents);

  // Failed writes change no index.
  EXPECT_EQ(collection_.DocumentUpdate(999, R"({"uid": 5})", nullptr, 0),
            Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
  EXPECT_EQ(collection_.DocumentDelete(999), Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
  EXPECT_EQ(collection_.DocumentUpdate(first, "{", nullptr, 0),
            Dovek::STATUS_CODE_INVALID_ARGUMENT);
  ExpectIndexesMatchDocuments(documents);

  // A new client sees the same indexes and keeps them.
  client_.CollectionClose(&collection_);
  DovekClient other;
  Enter(other);
  ASSERT_EQ(other.CollectionOpen(&collection_, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
  const char* later = R"({"uid": 4})";
  documents[collection_.DocumentCreate(later, nullptr, 0)] = later;
  ExpectIndexesMatchDocuments(documents);
  other.CollectionClose(&collection_);
  ASSERT_EQ(client_.CollectionOpen(&collection_, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
}

// The summary counts the documents written after the index was made, so the index of a
// collection that was empty when it was made serves a selective query once documents came.
TEST_F(FieldIndexTest, AnIndexMadeOnAnEmptyCollectionServesTheDocumentsWrittenLater) {
  ASSERT_EQ(collection_.IndexCreate("uid"), Dovek::STATUS_CODE_SUCCESS);
  std::map<int64_t, std::string> documents;
  for (int uid = 0; uid < 200; ++uid) {
    const std::string json = "{\"uid\": " + std::to_string(uid) + "}";
    documents[Create(json.c_str())] = json;
  }
  ASSERT_EQ(collection_.DocumentDelete(documents.begin()->first), Dovek::STATUS_CODE_SUCCESS);
  documents.erase(documents.begin());
  ExpectIndexesMatchDocuments(documents);
  DovekDocumentCursor cursor;
  ASSERT_EQ(collection_.OpenCursor(&cursor, R"({"uid": 7})"), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_TRUE(cursor.UsesIndex());
  ASSERT_EQ(cursor.Next(), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(documents[cursor.Identifier()], R"({"uid": 7})");
  EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_END_OF_FILE);
}

TEST_F(FieldIndexTest, DamagedRecordsCountAsUnreadable) {
  std::map<int64_t, std::string> documents;
  documents[Create(R"({"uid": 1})")] = R"({"uid": 1})";
  PlantRecord(MakeDocumentRecord(50, R"({"uid": )"));
  PlantRecord(MakeRawRecord({51, 70000, 20, 0, 70020}, "{}"));
  ASSERT_EQ(collection_.IndexCreate("uid"), Dovek::STATUS_CODE_SUCCESS);
  std::vector<DovekFieldIndex> indexes;
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(indexes.size(), 1u);
  EXPECT_EQ(indexes[0].numbers, 1);
  EXPECT_EQ(indexes[0].unreadable, 2);
  // Replacing a damaged document takes it out of the unreadable count.
  ASSERT_EQ(collection_.DocumentUpdate(50, R"({"uid": "x"})", nullptr, 0),
            Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(indexes[0].unreadable, 1);
  EXPECT_EQ(indexes[0].strings, 1);
}

TEST_F(FieldIndexTest, CreateDropAndListStatuses) {
  std::vector<DovekFieldIndex> indexes;
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_TRUE(indexes.empty());
  EXPECT_EQ(collection_.IndexCreate(nullptr), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(collection_.IndexCreate(std::string(4001, 'f').c_str()),
            Dovek::STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(collection_.IndexDrop("a"), Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
  ASSERT_EQ(collection_.IndexCreate("a"), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(collection_.IndexCreate("a"), Dovek::STATUS_CODE_INDEX_ALREADY_EXISTS);
  ASSERT_EQ(collection_.IndexCreate("b.c"), Dovek::STATUS_CODE_SUCCESS);
  Create(R"({"a": 1, "b": {"c": 2}})");
  ASSERT_EQ(collection_.IndexDrop("a"), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(collection_.IndexDrop("a"), Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(indexes.size(), 1u);
  EXPECT_EQ(indexes[0].field, "b.c");
  EXPECT_EQ(StoredEntries().size(), 1u);  // the dropped index's entry went with it
  // A new index takes the freed slot and is built whole.
  ASSERT_EQ(collection_.IndexCreate("z"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(indexes.size(), 2u);
  EXPECT_EQ(indexes[0].field, "z");
  EXPECT_EQ(indexes[0].missing, 1);
}

TEST_F(FieldIndexTest, DeleteAndRenameTakeTheIndexFileAlong) {
  Create(R"({"a": 1})");
  ASSERT_EQ(collection_.IndexCreate("a"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(client_.CollectionClose(&collection_), Dovek::STATUS_CODE_SUCCESS);
  const std::string renamed = location_.File("renamed.dvk");
  ASSERT_EQ(client_.CollectionRename(path_.c_str(), renamed.c_str()), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_FALSE(Exists(path_ + ".index"));
  ASSERT_EQ(client_.CollectionOpen(&collection_, renamed.c_str()), Dovek::STATUS_CODE_SUCCESS);
  std::vector<DovekFieldIndex> indexes;
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(indexes.size(), 1u);
  EXPECT_EQ(indexes[0].numbers, 1);
  ASSERT_EQ(client_.CollectionClose(&collection_), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(client_.CollectionDelete(renamed.c_str()), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_FALSE(Exists(renamed + ".index"));
  // A new collection of the old name starts without indexes.
  ASSERT_EQ(client_.CollectionCreate(renamed.c_str()), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(client_.CollectionOpen(&collection_, renamed.c_str()), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_TRUE(indexes.empty());
}

TEST_F(FieldIndexTest, TheChangeCounterMovesWithEveryRecordWriteAndBackWithAnAbort) {
  DovekFile plain;
  ASSERT_EQ(client_.FileOpen(&plain, path_.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                             Dovek::LOCATION_MODE_DEFAULT),
            Dovek::STATUS_CODE_SUCCESS);
  int64_t last = -1;
  ASSERT_EQ(plain.GetChangeCounter(&last), Dovek::STATUS_CODE_SUCCESS);
  const auto advanced = [&] {
    int64_t now = -1;
    EXPECT_EQ(plain.GetChangeCounter(&now), Dovek::STATUS_CODE_SUCCESS);
    const bool moved = now > last;
    last = now;
    return moved;
  };
  const int64_t identifier = Create(R"({"a": 1})");
  EXPECT_TRUE(advanced());
  ASSERT_EQ(collection_.DocumentUpdate(identifier, R"({"a": 2})", nullptr, 0),
            Dovek::STATUS_CODE_SUCCESS);
  EXPECT_TRUE(advanced());
  unsigned char key[4] = {};
  WriteLittleEndian32(static_cast<int32_t>(identifier), key);
  unsigned char header[20];
  plain.RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, key, 4, header, 20,
                       Dovek::LOCK_MODE_NONE);
  ASSERT_EQ(plain.RecordUpdateChunk(20, "{", 1), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_TRUE(advanced());
  EXPECT_FALSE(advanced());  // reading moves nothing
  ASSERT_EQ(client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE),
            Dovek::STATUS_CODE_SUCCESS);
  plain.RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, key, 4, header, 20,
                       Dovek::LOCK_MODE_NONE);
  ASSERT_EQ(plain.RecordDelete(), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(client_.TransactionAbort(), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_FALSE(advanced());
  ASSERT_EQ(collection_.DocumentDelete(identifier), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_TRUE(advanced());
  EXPECT_EQ(plain.GetChangeCounter(nullptr), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  client_.FileClose(&plain);
}

// A read transaction sees its snapshot's counter however often it asks (the engine serves the
// repeats without reading the file again); the next transaction sees what another client
// committed meanwhile, and a transaction's own write counts at once, also after a rollback.
TEST_F(FieldIndexTest, TheChangeCounterInATransactionIsItsSnapshotsAndMovesAfterIt) {
  Create(R"({"a": 1})");
  DovekFile plain;
  ASSERT_EQ(client_.FileOpen(&plain, path_.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                             Dovek::LOCATION_MODE_DEFAULT),
            Dovek::STATUS_CODE_SUCCESS);
  const auto counter = [&] {
    int64_t now = -1;
    EXPECT_EQ(plain.GetChangeCounter(&now), Dovek::STATUS_CODE_SUCCESS);
    return now;
  };
  DovekClient other;
  Enter(other);
  DovekCollection other_collection;
  ASSERT_EQ(other.CollectionOpen(&other_collection, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE),
            Dovek::STATUS_CODE_SUCCESS);
  const int64_t before = counter();
  ASSERT_GE(other_collection.DocumentCreate(R"({"a": 2})", nullptr, 0), 0);
  EXPECT_EQ(counter(), before);
  EXPECT_EQ(counter(), before);
  ASSERT_EQ(client_.TransactionEnd(), Dovek::STATUS_CODE_SUCCESS);

  ASSERT_EQ(client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE),
            Dovek::STATUS_CODE_SUCCESS);
  const int64_t after = counter();
  EXPECT_GT(after, before);
  EXPECT_EQ(counter(), after);
  std::vector<unsigned char> record = MakeDocumentRecord(90, R"({"a": 3})");
  ASSERT_EQ(plain.RecordCreate(record.data(), static_cast<int32_t>(record.size())),
            Dovek::STATUS_CODE_SUCCESS);
  EXPECT_GT(counter(), after);
  ASSERT_EQ(client_.TransactionAbort(), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE),
            Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(counter(), after);
  ASSERT_GE(other_collection.DocumentCreate(R"({"a": 4})", nullptr, 0), 0);
  EXPECT_EQ(counter(), after);
  ASSERT_EQ(client_.TransactionEnd(), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_GT(counter(), after);
  other.CollectionClose(&other_collection);
  client_.FileClose(&plain);
}

// Where Query goes through an index outside a transaction it holds no snapshot of the two files:
// another process writing after the candidates were chosen and before they are read must not
// make it answer from the entries of one state and the documents of another. The writes move
// one candidate out of the value, delete the other and move a third document into it.
std::function<void()>* g_when_index_chosen = nullptr;

void RunWhenIndexChosen() {
  if (g_when_index_chosen == nullptr) return;
  std::function<void()> run = *g_when_index_chosen;
  g_when_index_chosen = nullptr;  // once: the query walked again must not write again
  run();
}

// Both where Query reads the candidates and where it answers from the entries alone.
TEST_F(FieldIndexTest, AnotherProcessWritingBeforeTheCandidatesAreReadLeavesOneStatesAnswer) {
  ASSERT_EQ(collection_.IndexCreate("uid"), Dovek::STATUS_CODE_SUCCESS);
  for (const bool entries_alone : {true, false}) {
    SCOPED_TRACE(entries_alone ? "from the entries" : "from the documents");
    const int base = entries_alone ? 0 : 10;
    const auto uid = [&](int value) { return "{\"uid\": " + std::to_string(base + value) + "}"; };
    // A second member sends Query to the documents.
    const std::string query =
        entries_alone ? uid(5) : "{\"uid\": 15, \"gone\": {\"$exists\": false}}";
    const int64_t moved_out = Create(uid(5).c_str());
    const int64_t moved_in = Create(uid(7).c_str());
    const int64_t deleted = Create(uid(5).c_str());
    const std::set<int64_t> before = {moved_out, deleted};
    const std::set<int64_t> after = {moved_in};
    bool wrote = false;
    std::function<void()> write = [&] {
      const pid_t child = fork();
      if (child == 0) {
        int failures = 0;
        {
          DovekClient other;
          DovekCollection writer;
          failures += EnterLocation(other, location_) != Dovek::STATUS_CODE_SUCCESS;
          failures += other.CollectionOpen(&writer, path_.c_str()) != Dovek::STATUS_CODE_SUCCESS;
          failures += writer.DocumentUpdate(moved_out, uid(6).c_str(), nullptr, 0) !=
                      Dovek::STATUS_CODE_SUCCESS;
          failures += writer.DocumentDelete(deleted) != Dovek::STATUS_CODE_SUCCESS;
          failures += writer.DocumentUpdate(moved_in, uid(5).c_str(), nullptr, 0) !=
                      Dovek::STATUS_CODE_SUCCESS;
          failures += other.CollectionClose(&writer) != Dovek::STATUS_CODE_SUCCESS;
        }
        _exit(failures == 0 ? 0 : 1);
      }
      int status = -1;
      wrote = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
              WEXITSTATUS(status) == 0;
    };
    g_when_index_chosen = &write;
    collection::SetIndexChoiceObserver(RunWhenIndexChosen);
    const uint64_t from_entries = collection::MatchesFromIndexCount();
    DovekDocumentSet found;
    const Dovek::StatusCode status = collection_.Query(&found, query.c_str());
    collection::SetIndexChoiceObserver(nullptr);
    g_when_index_chosen = nullptr;
    ASSERT_TRUE(wrote);
    ASSERT_EQ(status, Dovek::STATUS_CODE_SUCCESS);
    EXPECT_EQ(collection::MatchesFromIndexCount() != from_entries, entries_alone);
    const auto identifiers = [](DovekDocumentSet& set) {
      std::set<int64_t> all;
      while (set.Size() > 0) all.insert(set.Pop());
      return all;
    };
    const std::set<int64_t> answer = identifiers(found);
    EXPECT_TRUE(answer == before || answer == after) << "a mix of two states: " << answer.size();
    // Afterwards the index serves the state the writes left.
    ASSERT_EQ(collection_.Query(&found, query.c_str()), Dovek::STATUS_CODE_SUCCESS);
    EXPECT_EQ(identifiers(found), after);
  }
}

TEST_F(FieldIndexTest, AWriteBesideTheCollectionLeavesTheIndexLaggingUntilTheNextWrite) {
  std::map<int64_t, std::string> documents;
  documents[Create(R"({"uid": 1})")] = R"({"uid": 1})";
  ASSERT_EQ(collection_.IndexCreate("uid"), Dovek::STATUS_CODE_SUCCESS);
  std::vector<DovekFieldIndex> indexes;
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_TRUE(indexes.at(0).current);
  PlantRecord(MakeDocumentRecord(40, R"({"uid": "planted"})"));
  documents[40] = R"({"uid": "planted"})";
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_FALSE(indexes.at(0).current);
  documents[Create(R"({"uid": 2})")] = R"({"uid": 2})";
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_TRUE(indexes.at(0).current);
  ExpectIndexesMatchDocuments(documents);
}

// Writers of one indexed collection in several processes wait for each other, as writers of a
// collection without indexes do: a write reads the files before it writes them, and none may be
// refused on a snapshot that another writer's commit made stale. The indexes then hold exactly
// what the documents give.
TEST_F(FieldIndexTest, WritersInSeveralProcessesWaitForEachOtherAsWithoutIndexes) {
  ASSERT_EQ(collection_.IndexCreate("uid"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(collection_.IndexCreate("city"), Dovek::STATUS_CODE_SUCCESS);
  constexpr int kDocumentsEach = 80;
  const std::vector<int> refused = RunInProcessesTogether(3, [&] {
    DovekClient other;
    DovekCollection writer;
    if (EnterLocation(other, location_) != Dovek::STATUS_CODE_SUCCESS ||
        other.CollectionOpen(&writer, path_.c_str()) != Dovek::STATUS_CODE_SUCCESS) {
      return 100;
    }
    const std::string me = std::to_string(getpid());
    int failures = 0;
    for (int i = 0; i < kDocumentsEach; ++i) {
      const std::string uid = me + std::to_string(1000 + i);
      const std::string json =
          R"({"uid": )" + uid + R"(, "city": "c)" + std::to_string(i % 5) + "\"}";
      const int64_t identifier = writer.DocumentCreate(json.c_str(), nullptr, 0);
      if (identifier < 0) {
        ++failures;
        continue;
      }
      // An update moves the document within both indexes; every third one goes again.
      const std::string moved = R"({"uid": -)" + uid + R"(, "city": "d"})";
      failures += writer.DocumentUpdate(identifier, moved.c_str(), nullptr, 0) !=
                  Dovek::STATUS_CODE_SUCCESS;
      if (i % 3 == 0) failures += writer.DocumentDelete(identifier) != Dovek::STATUS_CODE_SUCCESS;
    }
    other.CollectionClose(&writer);
    return std::min(failures, 99);
  });
  EXPECT_EQ(refused, std::vector<int>(3, 0)) << "writes refused in each process";
  std::map<int64_t, std::string> documents;
  DovekDocumentSet all;
  ASSERT_EQ(collection_.Query(&all, "{}"), Dovek::STATUS_CODE_SUCCESS);
  while (all.Size() > 0) {
    const int64_t identifier = all.Pop();
    const char* text = collection_.DocumentRetrieve(identifier);
    ASSERT_NE(text, nullptr);
    documents[identifier] = text;
  }
  EXPECT_EQ(documents.size(), 3u * (kDocumentsEach - (kDocumentsEach + 2) / 3));
  ExpectIndexesMatchDocuments(documents);
}

// A batch of documents written beside the collection inside one transaction, between
// IndexBatchStart and IndexBatchEnd, commits with every index current: an index current before
// the batch takes the batch's documents (and only those: the earlier ones it holds already), one
// lagging before it (a record planted beside the collection) is built again whole.
class FieldIndexBatchTest : public FieldIndexTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FieldIndexBatchTest, ABatchWrittenBesideTheCollectionCommitsWithItsIndexesCurrent) {
  const bool lagging_before = GetParam();
  std::map<int64_t, std::string> documents;
  documents[Create(R"({"uid": 1})")] = R"({"uid": 1})";
  ASSERT_EQ(collection_.IndexCreate("uid"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(collection_.IndexCreate("tag"), Dovek::STATUS_CODE_SUCCESS);
  if (lagging_before) {
    PlantRecord(MakeDocumentRecord(20, R"({"uid": "planted"})"));
    documents[20] = R"({"uid": "planted"})";
  }
  DovekFile plain;
  ASSERT_EQ(client_.FileOpen(&plain, path_.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                             Dovek::LOCATION_MODE_DEFAULT),
            Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(client_.TransactionBegin(Dovek::TRANSACTION_MODE_EXCLUSIVE, Dovek::LOCK_MODE_NONE),
            Dovek::STATUS_CODE_SUCCESS);
  DovekIndexBatch batch;
  ASSERT_EQ(collection_.IndexBatchStart(&batch), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(batch.last_identifier, lagging_before ? 20 : 1);
  for (int32_t identifier : {30, 31, 32}) {
    const std::string json = "{\"uid\": " + std::to_string(identifier) + ", \"tag\": [\"t\"]}";
    std::vector<unsigned char> record = MakeDocumentRecord(identifier, json);
    ASSERT_EQ(plain.RecordCreate(record.data(), static_cast<int32_t>(record.size())),
              Dovek::STATUS_CODE_SUCCESS);
    documents[identifier] = json;
  }
  ASSERT_EQ(collection_.IndexBatchEnd(batch), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(client_.TransactionEnd(), Dovek::STATUS_CODE_SUCCESS);
  client_.FileClose(&plain);
  std::vector<DovekFieldIndex> indexes;
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(indexes.size(), 2u);
  for (const DovekFieldIndex& index : indexes) EXPECT_TRUE(index.current) << index.field;
  ExpectIndexesMatchDocuments(documents);
  EXPECT_EQ(collection_.IndexBatchStart(nullptr), Dovek::STATUS_CODE_INVALID_ARGUMENT);
}

INSTANTIATE_TEST_SUITE_P(Before, FieldIndexBatchTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Lagging" : "Current";
                         });

// Runs statements on a closed engine file beneath the engine.
void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A collection file made before the change counter came, whose index recorded no counter (-1)
// and missed a write: the first writing open adds the counter, the index counts as lagging,
// and the next write through the collection builds it again, after which queries use it.
TEST_F(FieldIndexTest, AFileWithoutAChangeCounterGetsOneAndItsIndexesAreBuiltAgain) {
  DOVEK_LOCAL_ONLY("a file of an earlier storage version, made by editing its SQLite tables");
  std::map<int64_t, std::string> documents;
  for (const char* json : {R"({"uid": 1})", R"({"uid": 2})", R"({"uid": 3})"}) {
    documents[Create(json)] = json;
  }
  ASSERT_EQ(collection_.IndexCreate("uid"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(client_.CollectionClose(&collection_), Dovek::STATUS_CODE_SUCCESS);
  RunSql(path_,
         "DROP TRIGGER dovek_changes_insert; DROP TRIGGER dovek_changes_update;"
         "DROP TRIGGER dovek_changes_delete; DROP TABLE dovek_changes;"
         "DELETE FROM dovek_records WHERE rowid = (SELECT max(rowid) FROM dovek_records)");
  documents.erase(std::prev(documents.end()));
  // The catalog record's counter (after the key and ten counts) as such a file's index had it.
  RunSql(path_ + ".index",
         "UPDATE dovek_records SET data = CAST(substr(data, 1, 144) || x'FFFFFFFFFFFFFFFF' ||"
         " substr(data, 153) AS BLOB) WHERE length(data) > 64");

  ASSERT_EQ(client_.CollectionOpen(&collection_, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
  std::vector<DovekFieldIndex> indexes;
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_FALSE(indexes.at(0).current);
  DovekDocumentCursor cursor;
  ASSERT_EQ(collection_.OpenCursor(&cursor, R"({"uid": 3})"), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_FALSE(cursor.UsesIndex());
  EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_END_OF_FILE);

  documents[Create(R"({"uid": 4})")] = R"({"uid": 4})";
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_TRUE(indexes.at(0).current);
  ExpectIndexesMatchDocuments(documents);
  ASSERT_EQ(collection_.OpenCursor(&cursor, R"({"uid": 2})"), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_TRUE(cursor.UsesIndex());
  EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_SUCCESS);
}

TEST_F(FieldIndexTest, ARelativeNameFindsTheIndexFileInTheClientsDirectory) {
  client_.CollectionClose(&collection_);
  // The process stays where it is; only the client's directory is the collection's.
  DovekClient relative;
  Enter(relative);
  ASSERT_EQ(relative.CollectionOpen(&collection_, "documents.dvk"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(collection_.IndexCreate("a"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_NE(collection_.DocumentCreate(R"({"a": 1})", nullptr, 0), -1);
  std::vector<DovekFieldIndex> indexes;
  ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(indexes.size(), 1u);
  EXPECT_EQ(indexes[0].numbers, 1);
  EXPECT_TRUE(indexes[0].current);
  relative.CollectionClose(&collection_);
  ASSERT_EQ(client_.CollectionOpen(&collection_, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
}

}  // namespace
}  // namespace dovek::test
