/*
 * Reads a record file and a document collection back into maps that tests can compare with the
 * state they expect. ReadFileState scans the records through an engine client, then opens the
 * collection through a class library client, where one query yields the identifiers and each
 * document is retrieved by its own. Output containers are cleared on entry, and a status other
 * than 0 can leave them partly filled.
 */
#include "collection_support.h"

#include <algorithm>
#include <vector>

#include "reliability_support.h"

namespace dovek::test {

namespace {
// Fills the binary buffer before each read; the stored part ends at the first such byte.
constexpr unsigned char kSentinel = 0xA5;
}  // namespace

int32_t AllDocumentIdentifiers(DovekCollection& collection, std::vector<int64_t>* identifiers) {
  identifiers->clear();
  DovekDocumentSet set;
  int32_t status = collection.Query(&set, "{}");
  while (set.Size() > 0) identifiers->push_back(set.Pop());
  return status;
}

int32_t ReadAllDocuments(DovekCollection& collection,
                         std::map<int64_t, StoredDocument>* documents) {
  documents->clear();
  std::vector<int64_t> identifiers;
  int32_t status = AllDocumentIdentifiers(collection, &identifiers);
  if (status != 0) return status;
  std::vector<unsigned char> binary(DOVEK_MAXIMUM_RECORD_LENGTH);
  for (int64_t identifier : identifiers) {
    // Refilled for each document: otherwise a 10-byte part read after a 300-byte one would be
    // followed by the earlier part's bytes and come back as 300.
    std::fill(binary.begin(), binary.end(), kSentinel);
    const char* json =
        collection.DocumentRetrieve(identifier, binary.data(), static_cast<int32_t>(binary.size()));
    if (json == nullptr) return collection.GetLastStatusCode();
    StoredDocument& document = (*documents)[identifier];
    document.json = json;
    // With no sentinel left, end is binary.end() and the whole buffer is taken; with one at index
    // 0 the part is empty.
    auto end = std::find(binary.begin(), binary.end(), kSentinel);
    document.binary.assign(binary.begin(), end);
  }
  return 0;
}

int32_t EnterDirectory(DovekClient& client, const std::string& directory) {
  if (IsServerLocation(directory)) {
    const int32_t status = client.Login(directory.c_str());
    if (status != 0) return status;
  }
  return client.SetCurrentDirectory(directory.c_str());
}

int32_t ReadFileState(const std::string& directory, const std::string& record_file,
                      const std::string& collection_file, FileState* state) {
  state->records.clear();
  state->documents.clear();
  int32_t status = 0;
  {
    // The block destroys this client before the second one enters the directory.
    EngineClient client(directory);
    dovek_file file = nullptr;
    status = client.status();
    if (status == 0) {
      status = DovekClientFileOpen(client.get(), &file, record_file.c_str(), nullptr,
                                   DOVEK_OPEN_MODE_NORMAL, DOVEK_LOCATION_MODE_DEFAULT);
    }
    if (status == 0) {
      status = ReadAllRecords(file, &state->records);
      // Closes even after a failed scan, whose status takes precedence over the close's.
      int32_t closed = DovekClientFileClose(client.get(), file);
      if (status == 0) status = closed;
    }
  }
  if (status != 0) return status;
  DovekClient client;
  DovekCollection collection;
  status = EnterDirectory(client, directory);
  if (status == 0) status = client.CollectionOpen(&collection, collection_file.c_str());
  if (status != 0) return status;
  // A document that does not read back whole fails the read (and the query behind it).
  status = ReadAllDocuments(collection, &state->documents);
  int32_t closed = client.CollectionClose(&collection);
  return status != 0 ? status : closed;
}

}  // namespace dovek::test
