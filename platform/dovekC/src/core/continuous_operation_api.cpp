// DovekClientContinuousOperationBegin and End: a client puts a list of files under continuous
// operation (each file's backend keeps it consistent for copying while clients go on writing,
// storage_backend.h), or ends it. Names are a comma-separated list, resolved like every other
// file name of the client; a list is begun whole or not at all. The state belongs to the client
// that began it and ends with End, Reset, Stop or Free of that client; several clients may hold
// one file in continuous operation, and it lasts until the last one ends it.
#include <string>
#include <vector>

#include "clients.h"
#include "storage_backend.h"
#include "wide_text.h"

namespace dovek::engine {
namespace {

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
    const int32_t status = BackendForName(client.current_directory, name.c_str())
                               .ResolveName(client.current_directory, name.c_str(), &path);
    if (status != 0) return status;
    paths->push_back(path);
    start = end + 1;
  }
  return 0;
}

void EndOne(const std::string& path, const std::string& key) {
  BackendForName(std::string(), path.c_str()).EndContinuousOperation(key);
}

int32_t Begin(ClientObject& client, const char* file_names) {
  if (file_names == nullptr) return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
  std::vector<std::string> paths;
  int32_t status = ResolveList(client, file_names, &paths);
  for (const std::string& path : paths) {
    if (status == 0) status = BackendForName(std::string(), path.c_str()).CheckFile(client, path);
    if (status == 0 && client.continuous_operation.count(path) != 0) {
      status = DOVEK_STATUS_CODE_CONTINUOUS_OPERATION;
    }
  }
  if (status != 0) return status;
  std::vector<std::string> begun;
  for (const std::string& path : paths) {
    if (client.continuous_operation.count(path) != 0) continue;  // named twice in the list
    std::string key;
    status = BackendForName(std::string(), path.c_str()).BeginContinuousOperation(path, &key);
    if (status != 0) break;
    client.continuous_operation[path] = key;
    begun.push_back(path);
  }
  if (status != 0) {
    for (const std::string& path : begun) {
      EndOne(path, client.continuous_operation[path]);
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
    EndOne(found->first, found->second);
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

void EndAllContinuousOperation(ClientObject& client) {
  for (const auto& entry : client.continuous_operation) EndOne(entry.first, entry.second);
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
