// A transaction that aborts: a transfer between two accounts and a new account are rolled
// back together, so the file is exactly as before; the same transfer committed then stays.
// Exits with 0 only when the abort undid everything and the commit kept everything.
#include <dovek.h>

#include <cstdio>

#include "scratch_directory.h"

namespace {

struct Account {
  int32_t number;  // offset 0, the key
  int32_t unused;
  int64_t cents;  // offset 8
};
static_assert(sizeof(Account) == 16, "the record is 16 bytes");

bool Check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "FAILED: %s\n", what);
  return ok;
}

Dovek::StatusCode CreateAccountFile(DovekClient& client) {
  DovekFileAttributes file_attributes;
  DovekKeySegment number;
  DovekIndexAttributes index;
  Dovek::StatusCode status = file_attributes.SetFixedRecordLength(sizeof(Account));
  if (status == 0) status = number.SetField(0, 4, Dovek::DATA_TYPE_INTEGER);
  if (status == 0) status = index.AddKeySegment(&number);
  if (status != 0) return status;
  return client.FileCreate(&file_attributes, &index, "accounts.dat", Dovek::CREATE_MODE_OVERWRITE,
                           Dovek::LOCATION_MODE_DEFAULT);
}

// Reads an account by number; false (with the engine's status in the file) if there is none.
bool Read(DovekFile& file, int32_t number, Account* account) {
  return file.RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, &number, sizeof number,
                             account, sizeof *account, Dovek::LOCK_MODE_NONE) == sizeof *account;
}

// Moves cents from one account to another and opens a third, all inside the running
// transaction. Each update replaces the record that was read last.
bool Transfer(DovekFile& file, int32_t from, int32_t to, int64_t cents) {
  Account account{};
  bool ok = Read(file, from, &account);
  account.cents -= cents;
  ok = ok && file.RecordUpdate(&account, sizeof account) == 0;
  ok = ok && Read(file, to, &account);
  account.cents += cents;
  ok = ok && file.RecordUpdate(&account, sizeof account) == 0;
  Account opened{3, 0, 0};
  return ok && file.RecordCreate(&opened, sizeof opened) == 0;
}

void Show(DovekFile& file, const char* when) {
  Account a{}, b{}, c{};
  Read(file, 1, &a);
  Read(file, 2, &b);
  bool third = Read(file, 3, &c);
  std::printf("%-21s account 1: %6.2f  account 2: %6.2f  account 3: %s\n", when, a.cents / 100.0,
              b.cents / 100.0, third ? "exists" : "none");
}

}  // namespace

int main() {
  ScratchDirectory scratch;
  DovekClient client;
  DovekFile file;
  if (!Check(client.SetCurrentDirectory(scratch.path().c_str()) == 0, "set the directory") ||
      !Check(CreateAccountFile(client) == 0, "create the file") ||
      !Check(client.FileOpen(&file, "accounts.dat", nullptr, Dovek::OPEN_MODE_NORMAL,
                             Dovek::LOCATION_MODE_DEFAULT) == 0,
             "open the file")) {
    return 1;
  }
  Account first{1, 0, 10000}, second{2, 0, 5000};
  bool ok = Check(file.RecordCreate(&first, sizeof first) == 0 &&
                      file.RecordCreate(&second, sizeof second) == 0,
                  "create the accounts");
  Show(file, "before:");

  ok &=
      Check(client.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE) == 0,
            "begin");
  ok &= Check(Transfer(file, 1, 2, 3000), "transfer inside the transaction");
  Show(file, "inside, uncommitted:");
  ok &= Check(client.TransactionAbort() == 0, "abort");
  Show(file, "after the abort:");

  Account account{};
  ok &= Check(Read(file, 1, &account) && account.cents == 10000, "account 1 is as before");
  ok &= Check(Read(file, 2, &account) && account.cents == 5000, "account 2 is as before");
  ok &= Check(!Read(file, 3, &account) &&
                  file.GetLastStatusCode() == Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND,
              "account 3 was never made");

  ok &= Check(
      client.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE) == 0 &&
          Transfer(file, 1, 2, 3000) && client.TransactionEnd() == 0,
      "the same transfer, committed");
  Show(file, "after the commit:");
  ok &= Check(Read(file, 1, &account) && account.cents == 7000, "account 1 paid");
  ok &= Check(Read(file, 2, &account) && account.cents == 8000, "account 2 received");
  ok &= Check(Read(file, 3, &account), "account 3 exists");

  ok &= Check(client.FileClose(&file) == 0, "close the file");
  std::printf("%s\n", ok ? "all steps worked" : "some steps failed");
  return ok ? 0 : 1;
}
