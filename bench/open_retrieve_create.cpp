// What one visit to a collection costs at 1,000 and at 1,000,000 documents: opening it (a new
// client, the definition check a program like the dovek tool makes, the collection open and
// close), retrieving one document by a random identifier, and creating one document (its own
// transaction, synchronous FULL). None of these may grow with the collection: the summary prints
// each cost at both sizes and their ratio (target: within 2x). OpenFlat is the open's visit made
// through the flat interface call for call, beside the class library's.
//
// Both collections are built once per run, each in one transaction through the flat interface.
//
//   bench_open_retrieve_create [--large=N]    (default 1000000 documents in the large one)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dovek.h"

namespace {

using dovek::bench::ScratchDirectory;
using dovek::bench::SummaryReporter;

// Doubles as the lowest value main accepts for --large, so the second collection is not smaller
// than the first.
constexpr int64_t kSmall = 1000;
constexpr int kRepetitions = 5;
// Five 32-bit fields of 4 bytes each. The JSON part starts right behind them, so this is also its
// offset.
constexpr int32_t kHeaderLength = 20;

// The result is always false, which lets callers end with "status == 0 || Fail(...)": the message
// is printed only on failure and the caller gets the right bool either way.
bool Fail(const std::string& what, int32_t status) {
  std::fprintf(stderr, "%s failed with status %d\n", what.c_str(), status);
  return false;
}

// A collection `name` of `count` documents of about 80 bytes, written in one transaction.
bool BuildCollection(const std::string& directory, const std::string& name, int64_t count) {
  // The class library only creates the empty collection. The documents go in through a separate
  // flat client below, which can write raw records inside a transaction of its own.
  DovekClient client;
  int32_t status = client.SetCurrentDirectory(directory.c_str());
  if (status == 0) status = client.CollectionCreate(name.c_str());
  if (status != 0) return Fail("creating " + name, status);
  dovek_client engine = nullptr;
  dovek_file file = nullptr;
  status = DovekClientAllocate(&engine, 1, 1);
  if (status == 0) status = DovekClientSetCurrentDirectory(engine, directory.c_str());
  if (status == 0) status = DovekClientFileOpen(engine, &file, name.c_str(), nullptr, 0, 0);
  // From the allocation on, a step runs only while status is 0, so the first failure skips the
  // remaining steps and its code reaches the message at the end. One transaction around the loop
  // means one commit for the whole load instead of one for each document.
  if (status == 0)
    status = DovekClientTransactionBegin(engine, DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0);
  std::string record;
  for (int64_t i = 0; status == 0 && i < count; ++i) {
    const std::string json = "{\"number\":" + std::to_string(i) + ",\"name\":\"document " +
                             std::to_string(i) + "\",\"tags\":[\"a\",\"b\"],\"ok\":true}";
    // The terminating zero byte counts as part of the JSON. For i = 7 the text has 59 bytes, so
    // json_length is 60, the fields are 0, 60, 20, 0, 80, and the record is 80 bytes long.
    const int32_t json_length = static_cast<int32_t>(json.size()) + 1;
    // The document header: identifier 0 (the engine assigns it), the JSON part's length and
    // offset, an empty binary part after it; little-endian 32-bit integers.
    record.assign(kHeaderLength, '\0');
    const int32_t fields[] = {0, json_length, kHeaderLength, 0, kHeaderLength + json_length};
    for (int field = 0; field < 5; ++field) {
      for (int byte = 0; byte < 4; ++byte) {
        // Shifting an unsigned value writes the lowest byte first whatever the byte order of the
        // machine: a length of 60 at field 1 becomes 3C 00 00 00 at offsets 4 to 7.
        record[static_cast<size_t>(4 * field + byte)] =
            static_cast<char>(static_cast<uint32_t>(fields[field]) >> (8 * byte));
      }
    }
    record.append(json.c_str(), static_cast<size_t>(json_length));
    // The buffer is rebuilt from a zeroed header on each pass, so no bytes of a longer preceding
    // document remain, and its capacity is reused.
    status = DovekFileRecordCreate(file, &record[0], static_cast<int32_t>(record.size()));
  }
  if (status == 0) status = DovekClientTransactionEnd(engine);
  if (file != nullptr) DovekClientFileClose(engine, file);
  DovekClientFree(engine);
  return status == 0 || Fail("filling " + name, status);
}

// A new client opens the collection the way a short-lived program does.
bool OpenAndClose(const std::string& directory, const std::string& name) {
  DovekClient client;
  DovekFile check;
  int32_t status = client.SetCurrentDirectory(directory.c_str());
  if (status == 0) {
    status = client.FileOpen(&check, name.c_str(), nullptr, Dovek::OPEN_MODE_READ_ONLY,
                             Dovek::LOCATION_MODE_DEFAULT);
  }
  if (status != 0) return Fail("FileOpen", status);
  DovekFileInformation information;
  DovekKeySegment segment;
  status = check.GetInformation(&information);
  if (status == 0) status = information.GetKeySegment(&segment, 0);
  // A collection is recognised by a 20-byte fixed part, the header BuildCollection writes, and an
  // autoincrement segment at position 0. The getters are consulted only after both information
  // calls succeeded.
  const bool collection_layout = status == 0 && information.GetFixedRecordLength() == 20 &&
                                 segment.GetDataType() == Dovek::DATA_TYPE_AUTOINCREMENT;
  // Closed before the verdict is looked at, so that a rejected file is closed too. The collection
  // is then opened by name afresh, which makes two opens per visit.
  client.FileClose(&check);
  // A printed status of 0 here means that the calls worked but the layout is not a collection's.
  if (!collection_layout) return Fail("the definition check", status);
  DovekCollection collection;
  status = client.CollectionOpen(&collection, name.c_str());
  if (status == 0) status = client.CollectionClose(&collection);
  return status == 0 || Fail("CollectionOpen", status);
}

// The same visit through the flat interface, call for call, to show what the class library
// adds to it.
bool OpenAndCloseFlat(const std::string& directory, const std::string& name) {
  dovek_client client = nullptr;
  int32_t status = DovekClientAllocate(&client, static_cast<int32_t>(getpid()), 1);
  if (status == 0) status = DovekClientSetCurrentDirectory(client, directory.c_str());
  dovek_file check = nullptr;
  if (status == 0) {
    status = DovekClientFileOpen(client, &check, name.c_str(), nullptr, DOVEK_OPEN_MODE_READ_ONLY,
                                 DOVEK_LOCATION_MODE_DEFAULT);
  }
  if (status != 0) {
    DovekClientFree(client);
    return Fail("DovekClientFileOpen", status);
  }
  dovek_file_information information = nullptr;
  dovek_key_segment segment = nullptr;
  status = DovekFileInformationAllocate(&information);
  if (status == 0) status = DovekKeySegmentAllocate(&segment);
  if (status == 0) status = DovekFileGetInformation(check, information);
  if (status == 0) status = DovekFileInformationGetKeySegment(information, segment, 0);
  // The short circuit matters: if an allocation or a query failed, the handles may be null or
  // unfilled, and neither getter is reached.
  const bool collection_layout =
      status == 0 && DovekFileInformationGetFixedRecordLength(information) == 20 &&
      DovekKeySegmentGetDataType(segment) == DOVEK_DATA_TYPE_AUTOINCREMENT;
  DovekKeySegmentFree(segment);
  DovekFileInformationFree(information);
  DovekClientFileClose(client, check);
  dovek_file file = nullptr;
  // A collection is opened here as a plain file in normal mode. On a layout mismatch the step is
  // skipped rather than returned from, because the client still has to be freed below.
  if (collection_layout) {
    status = DovekClientFileOpen(client, &file, name.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                                 DOVEK_LOCATION_MODE_DEFAULT);
    if (status == 0) status = DovekClientFileClose(client, file);
  }
  DovekClientFree(client);
  if (!collection_layout) return Fail("the definition check", status);
  return status == 0 || Fail("DovekClientFileOpen", status);
}

// One collection kept open for the whole run. The benchmark bodies hold raw pointers to it, so it
// must stay at one address and outlive the runs.
struct Subject {
  std::string label;  // "1000", "1000000"
  std::string name;   // the collection file
  // The number built at the start, not updated by the Create runs.
  int64_t documents = 0;
  // Declared before the collection so that it is destroyed after it.
  DovekClient client;
  DovekCollection collection;
};

void Register(const std::string& name, std::function<void(benchmark::State&)> body) {
  dovek::bench::BestOf(benchmark::RegisterBenchmark(name.c_str(), std::move(body))
                           ->Unit(benchmark::kMicrosecond)
                           ->MinTime(0.2),
                       kRepetitions);
}

// Removes --large from argv by moving the other arguments down, and shrinks argc to match: "prog
// --large=5000 --x" leaves "prog --x" and an argc of 2.
int64_t ParseLarge(int* argc, char** argv) {
  int64_t large = 1000000;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--large=", 8) == 0) {
      // Text without a leading number gives 0, and "1e6" gives 1; main refuses both as below
      // kSmall.
      large = std::strtoll(argv[i] + 8, nullptr, 10);
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return large;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t large = ParseLarge(&argc, argv);
  dovek::bench::InitializeBenchmarks(&argc, argv, /*interleave=*/true);
  // Declared ahead of the subjects, so their clients are destroyed before it is.
  ScratchDirectory scratch;
  if (scratch.path().empty() || large < kSmall) {
    std::fprintf(stderr, "no scratch directory, or --large below %lld\n",
                 static_cast<long long>(kSmall));
    return 1;
  }
  std::vector<std::unique_ptr<Subject>> subjects;
  // The small size goes first; the summary relies on this when it takes front and back.
  for (const int64_t documents : {kSmall, large}) {
    auto subject = std::make_unique<Subject>();
    subject->label = std::to_string(documents);
    subject->name = "documents_" + subject->label + ".dvk";
    subject->documents = documents;
    if (!BuildCollection(scratch.path(), subject->name, documents)) return 1;
    int32_t status = subject->client.SetCurrentDirectory(scratch.path().c_str());
    if (status == 0)
      status = subject->client.CollectionOpen(&subject->collection, subject->name.c_str());
    if (status != 0) return Fail("CollectionOpen", status) ? 0 : 1;
    subjects.push_back(std::move(subject));
  }
  std::printf("collections of %lld and %lld documents of about 80 bytes\n",
              static_cast<long long>(kSmall), static_cast<long long>(large));

  for (const auto& owned : subjects) {
    Subject* subject = owned.get();
    const std::string& directory = scratch.path();
    Register("Open/" + subject->label, [subject, &directory](benchmark::State& state) {
      for (auto _ : state) {
        if (!OpenAndClose(directory, subject->name)) state.SkipWithError("open failed");
      }
    });
    Register("OpenFlat/" + subject->label, [subject, &directory](benchmark::State& state) {
      for (auto _ : state) {
        if (!OpenAndCloseFlat(directory, subject->name)) state.SkipWithError("open failed");
      }
    });
    Register("Retrieve/" + subject->label, [subject](benchmark::State& state) {
      // The fixed seed repeats the same sequence of identifiers each time the body is entered. The
      // bounds are inclusive, and documents added by Create do not widen them.
      std::mt19937_64 random(7);
      std::uniform_int_distribution<int64_t> pick(1, subject->documents);
      for (auto _ : state) {
        const char* json = subject->collection.DocumentRetrieve(pick(random));
        if (json == nullptr) state.SkipWithError("DocumentRetrieve failed");
        benchmark::DoNotOptimize(json);
      }
    });
    Register("Create/" + subject->label, [subject](benchmark::State& state) {
      for (auto _ : state) {
        // A negative result signals failure. Created documents are not removed, so the collection
        // keeps growing through the iterations and repetitions.
        if (subject->collection.DocumentCreate("{\"name\":\"new\",\"n\":1}", nullptr, 0) < 0) {
          state.SkipWithError("DocumentCreate failed");
        }
      }
    });
  }

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const std::string small_label = subjects.front()->label;
  const std::string large_label = subjects.back()->label;
  std::printf("\n%-10s %14s %14s %8s %8s\n", "work", (small_label + " docs").c_str(),
              (large_label + " docs").c_str(), "ratio", "target");
  for (const char* work : {"Open", "OpenFlat", "Retrieve", "Create"}) {
    // The names must match the registered ones exactly, such as "Open/1000". Best is in seconds,
    // hence the factor 1e6 when printing.
    const double at_small = reporter.Best(std::string(work) + "/" + small_label);
    const double at_large = reporter.Best(std::string(work) + "/" + large_label);
    char ratio[32] = "n/a";
    // Without a positive time at both sizes the ratio stays "n/a", which also avoids dividing by
    // zero. Times of 8 us and 10 us give 1.25.
    if (at_small > 0 && at_large > 0)
      std::snprintf(ratio, sizeof ratio, "%.2f", at_large / at_small);
    // The target is printed for the reader only: a higher ratio does not change the exit code.
    std::printf("%-10s %11.1f us %11.1f us %8s %8s\n", work, at_small * 1e6, at_large * 1e6, ratio,
                "2.00");
  }
  for (const auto& subject : subjects) subject->client.CollectionClose(&subject->collection);
  return 0;
}
