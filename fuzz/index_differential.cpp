// Answers one query over one small collection twice, through the field indexes and by the scan,
// and fails on any difference in status, set, message or stopping document.
//
// The input is NUL-separated texts: the query, then the collection's documents. A document text
// that DocumentCreate refuses (not JSON) is planted beneath the document layer as a raw record,
// so that unreadable documents take part too. The field the query names first and "a" are
// indexed. Each input gets a fresh collection in a scratch directory of its own (in memory
// where the system offers /dev/shm, so the commits' syncs cost little).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dovek.h"
#include "query_answer.h"

namespace {

using dovek::test::Describe;
using Answer = dovek::test::QueryAnswer;

// A new scratch directory; empty when none can be made. Each input makes and removes its own,
// since libFuzzer may end the process without running exit handlers.
std::string MakeScratchDirectory() {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/dovek-fuzz-XXXXXX";
  return mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
}

// Runs `run` with the standard error stream written to a file of its own, and returns what was
// written: the query language's messages.
template <typename Run>
std::string CaptureStandardError(Run run) {
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();
  const int saved = dup(STDERR_FILENO);
  if (capture == nullptr || saved < 0) std::abort();
  dup2(fileno(capture), STDERR_FILENO);
  run();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  std::rewind(capture);
  char buffer[4096];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, capture)) > 0) text.append(buffer, read);
  std::fclose(capture);
  return text;
}

Answer Ask(DovekCollection& collection, const std::string& query, bool indexed) {
  collection.SetIndexesUsed(indexed);
  Answer answer;
  DovekDocumentSet set;
  answer.message = CaptureStandardError([&] {
    answer.status = collection.Query(&set, query.c_str());
    answer.stop = collection.GetQueryStopIdentifier();
  });
  while (set.Size() > 0) answer.matches.insert(set.Pop());
  return answer;
}

// A record in the document layout holding `text` as its JSON part, identifier left to the engine.
void Plant(DovekClient& client, const std::string& path, const std::string& text) {
  std::vector<unsigned char> record(20 + text.size() + 1, 0);
  const auto json_length = static_cast<uint32_t>(text.size() + 1);
  const uint32_t fields[5] = {0, json_length, 20, 0, 20 + json_length};
  for (int f = 0; f < 5; ++f) {
    for (int b = 0; b < 4; ++b)
      record[4 * f + b] = static_cast<unsigned char>(fields[f] >> (8 * b));
  }
  std::memcpy(record.data() + 20, text.data(), text.size());
  DovekFile plain;
  if (client.FileOpen(&plain, path.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                      Dovek::LOCATION_MODE_DEFAULT) != Dovek::STATUS_CODE_SUCCESS) {
    return;
  }
  if (record.size() <= static_cast<size_t>(Dovek::MAXIMUM_RECORD_LENGTH)) {
    plain.RecordCreate(record.data(), static_cast<int32_t>(record.size()));
  }
  client.FileClose(&plain);
}

std::vector<std::string> SplitAtZeroBytes(const uint8_t* data, size_t size) {
  std::vector<std::string> texts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      texts.emplace_back();
    } else {
      texts.back() += static_cast<char>(data[i]);
    }
  }
  return texts;
}

// The member name the query text names first, when it parses as an object with one.
std::string FirstField(const std::string& query) {
  cJSON* parsed = cJSON_Parse(query.c_str());
  std::string field;
  if (cJSON_IsObject(parsed) && parsed->child != nullptr && parsed->child->string != nullptr) {
    field = parsed->child->string;
  }
  cJSON_Delete(parsed);
  return field;
}

}  // namespace

// Each input opens and closes engine files, which leaves SQLite's process-wide caches a little
// fuller; libFuzzer would then search the heap for leaks after nearly every input, which took
// most of the run. Leaks are the sanitizer suite's business: off unless asked for.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-detect_leaks=", 14) == 0) return 0;
  }
  static char kNoLeakSearch[] = "-detect_leaks=0";
  char** extended = new char*[static_cast<size_t>(*argc) + 2];
  for (int i = 0; i < *argc; ++i) extended[i] = (*argv)[i];
  extended[*argc] = kNoLeakSearch;
  extended[*argc + 1] = nullptr;
  *argv = extended;  // lives for the whole run
  ++*argc;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> texts = SplitAtZeroBytes(data, size);
  if (texts.size() > 64) return 0;
  const std::string directory = MakeScratchDirectory();
  if (directory.empty()) return 0;
  const std::string path = directory + "/fuzz.dvk";
  DovekClient client;
  DovekCollection collection;
  if (client.CollectionCreate(path.c_str()) != Dovek::STATUS_CODE_SUCCESS ||
      client.CollectionOpen(&collection, path.c_str()) != Dovek::STATUS_CODE_SUCCESS) {
    std::abort();
  }
  const std::string& query = texts[0];
  for (size_t i = 1; i < texts.size(); ++i) {
    if (collection.DocumentCreate(texts[i].c_str(), nullptr, 0) == -1) {
      Plant(client, path, texts[i]);
    }
  }
  const std::string field = FirstField(query);
  if (!field.empty()) collection.IndexCreate(field.c_str());
  collection.IndexCreate("a");
  const Answer scanned = Ask(collection, query, false);
  const Answer indexed = Ask(collection, query, true);
  client.CollectionClose(&collection);
  client.CollectionDelete(path.c_str());
  rmdir(directory.c_str());
  if (indexed == scanned) return 0;
  const std::string report = "index answer differs from the scan for " + query +
                             "\nindex: " + Describe(indexed) + "\nscan:  " + Describe(scanned) +
                             "\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, report.data(), report.size());
  std::abort();
}
