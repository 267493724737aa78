// Owner names: SetOwner's rules, what FileOpen requires by OwnerMode, and that the name never
// reaches the disk in the clear.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "dovekC.h"
#include "sha256.h"
#include "storage_test_support.h"
#include "test_location.h"

namespace dovek::test {
namespace {

// Sets, changes and removes a file's owner name and checks the status of each call and of later
// opens. The fixture keeps one handle, file_, open on a fresh file; owner changes go through it,
// while Reopen opens the same file again under a given name and mode. The storage test then reads
// the definition rows from outside the engine, through SQLite or the server's admin connection,
// after resetting the client. The last test needs no file and compares the hash functions with
// fixed digests.
class OwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateTestFile(client_.get(), "owned.dvk"), 0);
    file_ = OpenTestFile(client_.get(), "owned.dvk");
    ASSERT_NE(file_, nullptr);
  }
  // Returns the status of the open, not the handle. A successful handle is appended to opened_ and
  // stays open, so opened_.back() is the new handle only when this returned 0.
  int32_t Reopen(const char* owner, int32_t mode = DOVEK_OPEN_MODE_NORMAL) {
    int32_t status = 0;
    dovek_file file = OpenTestFile(client_.get(), "owned.dvk", mode, owner, &status);
    if (file != nullptr) opened_.push_back(file);
    return status;
  }
  TestLocation location_;
  // Built from location_, so it must stay declared after it; destruction then runs in reverse and
  // the client goes before its location.
  Client client_{location_};
  dovek_file file_ = nullptr;
  std::vector<dovek_file> opened_;
};

// The steps build on one another: the refused calls must leave the file without an owner, or the
// first successful call, which gives no current name, would fail.
TEST_F(OwnerTest, SetOwnerRules) {
  const struct {
    const char* what;
    int32_t mode;
    const char* current;
    const char* next;
    // Passed as the last argument of SetOwner. With 0 the 9 bytes of "ninebytes" are too many;
    // with 1 a longer name is accepted, but not one of 25 bytes.
    int32_t long_name;
    int32_t status;
  } refused[] = {
      {"unknown mode", 7, nullptr, "abc", 0, DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"a name with mode none", DOVEK_OWNER_MODE_NONE, nullptr, "abc", 0,
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"no name with mode required", DOVEK_OWNER_MODE_REQUIRED, nullptr, "", 0,
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"9 bytes without long names", DOVEK_OWNER_MODE_REQUIRED, nullptr, "ninebytes", 0,
       DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"25 bytes with long names", DOVEK_OWNER_MODE_REQUIRED, nullptr, "twenty-five-bytes-of-name",
       1, DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"a current name for a file without owner", DOVEK_OWNER_MODE_REQUIRED, "who", "abc", 0,
       DOVEK_STATUS_CODE_WRONG_OWNER},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DovekFileSetOwner(file_, c.mode, c.current, c.next, c.long_name), c.status);
    // The refusal is both returned and kept on the handle, so both are compared.
    EXPECT_EQ(DovekFileGetLastStatusCode(file_), c.status);
  }
  ASSERT_EQ(
      DovekFileSetOwner(file_, DOVEK_OWNER_MODE_REQUIRED, nullptr, "a-24-byte-long-owner-nm", 1),
      0);
  // Once an owner is set, giving no current name and giving a wrong one are told apart by their
  // status.
  EXPECT_EQ(DovekFileSetOwner(file_, DOVEK_OWNER_MODE_REQUIRED, nullptr, "other", 0),
            DOVEK_STATUS_CODE_OWNER_ALREADY_SET);
  EXPECT_EQ(DovekFileSetOwner(file_, DOVEK_OWNER_MODE_REQUIRED, "wrong", "other", 0),
            DOVEK_STATUS_CODE_WRONG_OWNER);
  // The right current name permits the replacement, so from here "short" is the name that the
  // removal below must give.
  EXPECT_EQ(
      DovekFileSetOwner(file_, DOVEK_OWNER_MODE_REQUIRED, "a-24-byte-long-owner-nm", "short", 0),
      0);
  EXPECT_EQ(DovekFileSetOwner(file_, DOVEK_OWNER_MODE_NONE, "short", nullptr, 0), 0);
  EXPECT_EQ(Reopen(nullptr), 0) << "the owner was removed";
  // With no handle there is no last status to ask for, so only the return value is checked.
  EXPECT_EQ(DovekFileSetOwner(nullptr, 0, nullptr, nullptr, 0), DOVEK_STATUS_CODE_INVALID_HANDLE);
}

TEST_F(OwnerTest, OpenRequiresTheNameByOwnerMode) {
  ASSERT_EQ(DovekFileSetOwner(file_, DOVEK_OWNER_MODE_REQUIRED, nullptr, "secret", 0), 0);
  EXPECT_EQ(Reopen(nullptr), DOVEK_STATUS_CODE_WRONG_OWNER);
  // Only the case of the first letter differs, so names are compared exactly.
  EXPECT_EQ(Reopen("Secret"), DOVEK_STATUS_CODE_WRONG_OWNER);
  EXPECT_EQ(Reopen(nullptr, DOVEK_OPEN_MODE_READ_ONLY), DOVEK_STATUS_CODE_WRONG_OWNER);
  EXPECT_EQ(Reopen("secret"), 0);

  // Current and next name are equal: this call changes the mode alone.
  ASSERT_EQ(DovekFileSetOwner(file_, DOVEK_OWNER_MODE_READ_ONLY_WITHOUT, "secret", "secret", 0), 0);
  ASSERT_EQ(Reopen(nullptr), 0);
  dovek_file without = opened_.back();
  // The open without a name succeeded, yet the handle cannot write; the information below reports
  // both facts.
  EXPECT_EQ(CreateTestRecord(without, 1, "no"), DOVEK_STATUS_CODE_FILE_READ_ONLY);
  dovek_file_information info = nullptr;
  DovekFileInformationAllocate(&info);
  ASSERT_EQ(DovekFileGetInformation(without, info), 0);
  EXPECT_EQ(DovekFileInformationGetWrongOwner(info), 1);
  EXPECT_EQ(DovekFileInformationGetReadOnly(info), 1);
  EXPECT_EQ(DovekFileInformationGetOwnerMode(info), DOVEK_OWNER_MODE_READ_ONLY_WITHOUT);
  DovekFileInformationFree(info);
  EXPECT_EQ(Reopen("wrong"), DOVEK_STATUS_CODE_WRONG_OWNER) << "a wrong name is not a missing one";
  ASSERT_EQ(Reopen("secret"), 0);
  EXPECT_EQ(CreateTestRecord(opened_.back(), 1, "yes"), 0);
}

// The stored hash of the owner name of a local engine file, read directly.
std::string StoredOwnerHash(const std::string& path) {
  sqlite3* db = nullptr;
  std::string hash;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM dovek_definition WHERE name = 'owner_hash'", -1,
                       &statement, nullptr);
    if (sqlite3_step(statement) == SQLITE_ROW) {
      // Copied into a string before the finalize below, which ends the life of SQLite's column
      // text.
      hash = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  // Also reached after a failed open, since SQLite can hand out a connection that needs closing
  // even then.
  sqlite3_close(db);
  return hash;
}

// The definition table of the server's engine file `file` (a name in the database's top).
std::string ServerDefinitionTable(const TestLocation& location, const std::string& file) {
  // Each file has a schema named after its id: an id of 12 would give dovek_f12.dovek_definition.
  return "dovek_f" +
         location.server()->Admin("SELECT id FROM dovek.files WHERE name = '/" + file + "'",
                                  location.database()) +
         ".dovek_definition";
}

TEST_F(OwnerTest, TheNameIsNeverStoredInTheClear) {
  const std::string name = "Zq7#owner-name-xy";
  ASSERT_EQ(DovekFileSetOwner(file_, DOVEK_OWNER_MODE_REQUIRED, nullptr, name.c_str(), 1), 0);
  ASSERT_EQ(CreateTestFile(client_.get(), "second.dvk"), 0);
  dovek_file second = OpenTestFile(client_.get(), "second.dvk");
  ASSERT_EQ(DovekFileSetOwner(second, DOVEK_OWNER_MODE_REQUIRED, nullptr, name.c_str(), 1), 0);
  ASSERT_EQ(DovekClientReset(client_.get()), 0);
  std::string hashes[2];
  int i = 0;
  for (const char* file : {"owned.dvk", "second.dvk"}) {
    if (location_.on_server()) {
      // Every row of the file's definition, each column as text.
      const std::string table = ServerDefinitionTable(location_, file);
      // strpos returns 0 when the text is absent, so the count is of rows that contain the name in
      // any column.
      EXPECT_EQ(location_.server()->Admin("SELECT count(*) FROM " + table +
                                              " d WHERE strpos(d::text, '" + name + "') > 0",
                                          location_.database()),
                "0")
          << file;
      hashes[i++] = location_.server()->Admin(
          "SELECT text FROM " + table + " WHERE name = 'owner_hash'", location_.database());
      continue;
    }
    // SQLite may still hold recent pages in the write-ahead log, so searching the main file alone
    // could miss the name.
    for (const char* suffix : {"", "-wal"}) {
      const std::string bytes = ReadWholeFile(location_.File(std::string(file) + suffix));
      EXPECT_EQ(bytes.find(name), std::string::npos) << file << suffix;
    }
    hashes[i++] = StoredOwnerHash(location_.File(file));
  }
  // The same name gets another hash in each file: the salt differs.
  EXPECT_EQ(hashes[0].size(), 64u);
  // 64 hex digits are the 32 bytes of a SHA-256 sized hash. Without the length checks, one missing
  // hash would still count as different from the other.
  EXPECT_EQ(hashes[1].size(), 64u);
  EXPECT_NE(hashes[0], hashes[1]);
  EXPECT_EQ(Reopen(name.c_str()), 0) << "the name still opens the file";
}

std::string Hex(const engine::Sha256Digest& digest) {
  std::string hex;
  // Two hex digits and the terminating zero that snprintf writes.
  char byte[3];
  for (uint8_t b : digest) {
    // The padding keeps two digits for small values: 10 becomes "0a", not "a", so 32 bytes give 64
    // characters.
    snprintf(byte, sizeof byte, "%02x", b);
    hex += byte;
  }
  return hex;
}

// Known answers of FIPS 180-4 and RFC 7914 (section 11), so that the stored hashes are the
// standard ones and not merely self-consistent.
TEST(OwnerHashTest, MatchesPublishedVectors) {
  EXPECT_EQ(Hex(engine::Sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 1000 bytes fill fifteen 64-byte blocks and leave 40 bytes over, so this covers chaining
  // between blocks, which "abc" does not.
  EXPECT_EQ(Hex(engine::Sha256(std::string(1000, 'a'))),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
  EXPECT_EQ(Hex(engine::Pbkdf2Sha256("passwd", "salt", 1)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
  // Two iterations exercise the combining of rounds, which a count of 1 never reaches.
  EXPECT_EQ(Hex(engine::Pbkdf2Sha256("password", "salt", 2)),
            "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
}

}  // namespace
}  // namespace dovek::test
