// Continuous operation: an engine file's main database file stays byte-for-byte unchanged on
// disk, and so can be copied as a consistent file, while clients go on writing.
//
// How: in WAL mode writers only append to the write-ahead log; the main file changes only when a
// checkpoint copies log pages back into it. At Begin the log is checkpointed completely and
// emptied, and a dedicated connection then opens a read transaction on the emptied log. A reader
// that started on an empty log reads the main file alone, so no checkpoint may copy anything into
// the main file while it is open: commits pile up in the log. At End the reader goes, a
// checkpoint folds the log into the main file, and normal checkpoints resume.
//
// A copy taken in between is the file as it was at Begin (copy the main file, not its "-wal").
// Begin waits (bounded) for writes under way and gives FILE_LOCKED when a transaction that
// has written to the file stays open. Delete, rename and overwrite are refused with
// CONTINUOUS_OPERATION meanwhile. The state belongs
// to the client that began it and ends with End, Reset, Stop or Free of that client; several
// clients may hold one file in continuous operation, and it lasts until the last one ends it.
#include <sys/stat.h>

#include <mutex>

#include "file_coordination.h"
#include "paths.h"
#include "storage.h"
#include "wide_text.h"

namespace dovek::engine {
namespace {

constexpr int kBeginAttempts = 5;

struct ContinuousFile {
  int32_t clients = 0;
  sqlite3* reader = nullptr;
  // Tells other processes that the file is under continuous operation (file_coordination.h).
  std::unique_ptr<CoordinationFile> hold;
};

struct ContinuousTable {
  std::mutex mutex;
  std::map<std::string, ContinuousFile> files;
};

ContinuousTable& TheTable() {
  static ContinuousTable* table = new ContinuousTable;  // never destroyed
  return *table;
}

bool LogIsEmpty(const std::string& path) {
  struct stat info;
  return stat((path + "-wal").c_str(), &info) != 0 || info.st_size == 0;
}

// Opens the reader that pins the main file: empties the log, then starts a read on it.
int32_t OpenPinningReader(const std::string& path, sqlite3** reader) {
  sqlite3* db = nullptr;
  bool read_only = false;
  FileDefinition ignored;
  int32_t status = OpenEngineDatabase(path, &db, &read_only, &ignored);
  if (status != 0) return status;
  for (int attempt = 0; attempt < kBeginAttempts; ++attempt) {
    const int rc =
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      // Another client's write is under way (the wait for it is over): no consistent start.
      status = StatusFromSqlite(rc);
      break;
    }
    status = ExecuteSql(db, "BEGIN; SELECT count(*) FROM dovek_definition;");
    if (status == 0 && LogIsEmpty(path)) {
      *reader = db;
      return 0;
    }
    ExecuteSql(db, "ROLLBACK");  // a writer came in between: empty the log again
    status = DOVEK_STATUS_CODE_FILE_LOCKED;
  }
  sqlite3_close_v2(db);
  return status;
}

void CloseReader(sqlite3* reader) {
  ExecuteSql(reader, "ROLLBACK");
  sqlite3_wal_checkpoint_v2(reader, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  sqlite3_close_v2(reader);
}

// The table knows a file by its identity, so that every name of it is under the operation.
int32_t BeginFile(const std::string& path, const std::string& identity) {
  ContinuousTable& table = TheTable();
  {
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.files.find(identity);
    if (found != table.files.end()) {
      ++found->second.clients;
      return 0;
    }
  }
  // Opening the reader may wait for other clients' writes: not under the table's lock.
  sqlite3* reader = nullptr;
  const int32_t status = OpenPinningReader(path, &reader);
  if (status != 0) return status;
  std::lock_guard<std::mutex> guard(table.mutex);
  ContinuousFile& file = table.files[identity];
  ++file.clients;
  if (file.reader == nullptr) {
    file.reader = reader;
    file.hold = CoordinationFile::Open(path);
    file.hold->HoldContinuousOperation();
  } else {
    CloseReader(reader);  // another client pinned it meanwhile
  }
  return 0;
}

void EndFile(const std::string& identity) {
  sqlite3* reader = nullptr;
  {
    ContinuousTable& table = TheTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.files.find(identity);
    if (found == table.files.end()) return;
    if (--found->second.clients > 0) return;
    reader = found->second.reader;
    table.files.erase(found);
  }
  if (reader != nullptr) CloseReader(reader);
}

// Splits a comma-separated list of names; blanks around names are ignored.
int32_t ResolveList(const ClientObject& client, const std::string& list,
                    std::vector<std::string>* paths) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    const size_t first = name.find_first_not_of(" \t");
    const size_t last = name.find_last_not_of(" \t");
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    std::string path;
    const int32_t status = ResolveFileName(client.current_directory, name.c_str(), &path);
    if (status != 0) return status;
    paths->push_back(path);
    start = end + 1;
  }
  return 0;
}

int32_t Begin(ClientObject& client, const char* file_names) {
  if (file_names == nullptr) return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
  std::vector<std::string> paths;
  int32_t status = ResolveList(client, file_names, &paths);
  for (const std::string& path : paths) {
    if (status == 0) status = CheckEngineFile(path);
    if (status == 0 && client.continuous_operation.count(path) != 0) {
      status = DOVEK_STATUS_CODE_CONTINUOUS_OPERATION;
    }
  }
  if (status != 0) return status;
  std::vector<std::string> begun;
  for (const std::string& path : paths) {
    if (client.continuous_operation.count(path) != 0) continue;  // named twice in the list
    const std::string identity = FileIdentity(path);
    status = identity.empty() ? DOVEK_STATUS_CODE_FILE_NOT_FOUND : BeginFile(path, identity);
    if (status != 0) break;
    client.continuous_operation[path] = identity;
    begun.push_back(path);
  }
  if (status != 0) {
    for (const std::string& path : begun) {
      EndFile(client.continuous_operation[path]);
      client.continuous_operation.erase(path);
    }
  }
  return status;
}

int32_t End(ClientObject& client, const char* file_names) {
  if (file_names == nullptr || file_names[0] == '\0') {
    EndAllContinuousOperation(client);
    return 0;
  }
  std::vector<std::string> paths;
  const int32_t status = ResolveList(client, file_names, &paths);
  if (status != 0) return status;
  for (const std::string& path : paths) {
    if (client.continuous_operation.count(path) == 0) return DOVEK_STATUS_CODE_CONTINUOUS_OPERATION;
  }
  for (const std::string& path : paths) {
    auto found = client.continuous_operation.find(path);
    if (found == client.continuous_operation.end()) continue;  // named twice in the list
    EndFile(found->second);
    client.continuous_operation.erase(found);
  }
  return 0;
}

template <class Action>
int32_t WithClientText(dovek_client handle, const char* text, Action action) {
  int32_t status = 0;
  ClientObject* client = LookupClient(handle, &status);
  if (client == nullptr) return status;
  return client->last_status = action(*client, text);
}

template <class Action>
int32_t WithClientWideText(dovek_client handle, const dovek_wchar* wide, Action action) {
  int32_t status = 0;
  ClientObject* client = LookupClient(handle, &status);
  if (client == nullptr) return status;
  if (wide == nullptr) return client->last_status = action(*client, nullptr);
  std::string text;
  if (!WideToUtf8(wide, &text)) return client->last_status = DOVEK_STATUS_CODE_INVALID_FILE_NAME;
  return client->last_status = action(*client, text.c_str());
}

}  // namespace

bool IsUnderContinuousOperation(const std::string& identity) {
  ContinuousTable& table = TheTable();
  std::lock_guard<std::mutex> guard(table.mutex);
  return table.files.count(identity) != 0;
}

void EndAllContinuousOperation(ClientObject& client) {
  for (const auto& entry : client.continuous_operation) EndFile(entry.second);
  client.continuous_operation.clear();
}

}  // namespace dovek::engine

extern "C" {

DOVEKC_API int32_t DovekClientContinuousOperationBegin(dovek_client client,
                                                       const char* file_names) {
  return dovek::engine::WithClientText(client, file_names, dovek::engine::Begin);
}

DOVEKC_API int32_t DovekClientContinuousOperationBeginW(dovek_client client,
                                                        const dovek_wchar* file_names) {
  return dovek::engine::WithClientWideText(client, file_names, dovek::engine::Begin);
}

DOVEKC_API int32_t DovekClientContinuousOperationEnd(dovek_client client, const char* file_names) {
  return dovek::engine::WithClientText(client, file_names, dovek::engine::End);
}

DOVEKC_API int32_t DovekClientContinuousOperationEndW(dovek_client client,
                                                      const dovek_wchar* file_names) {
  return dovek::engine::WithClientWideText(client, file_names, dovek::engine::End);
}

}  // extern "C"
