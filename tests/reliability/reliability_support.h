// Helpers shared by the reliability tests: a client and its files through the flat interface, the
// record file these tests write, whole-file reads, child processes that report over a pipe, and
// a watchdog that turns a hang into a failure.
#ifndef DOVEK_TESTS_RELIABILITY_SUPPORT_H
#define DOVEK_TESTS_RELIABILITY_SUPPORT_H

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dovekC.h"

namespace dovek::test {

// Whether `directory` is a location on a server ("dovek://user@host:port/database[/dir]").
bool IsServerLocation(const std::string& directory);
// Makes `directory` the client's current directory, logging in to its server first when it is
// on one. The first status that is not 0.
int32_t EnterDirectory(dovek_client client, const std::string& directory);

// A client of the flat interface whose current directory is `directory` (logged in to its
// server when it is on one); freed on destruction.
class EngineClient {
 public:
  explicit EngineClient(const std::string& directory);
  ~EngineClient();
  EngineClient(const EngineClient&) = delete;
  EngineClient& operator=(const EngineClient&) = delete;

  dovek_client get() const { return client_; }
  // Status of the allocation and of setting the current directory (0 when both worked).
  int32_t status() const { return status_; }

 private:
  dovek_client client_ = nullptr;
  int32_t status_ = 0;
};

// The record file of these tests: a 32-byte fixed part and a variable part. Index 0 is the
// 8-byte signed integer at offset 0 (unique, not modifiable); index 1 the 16-byte string at
// offset 8, duplicates allowed, so that updates move records along a second index.
constexpr int32_t kRecordFixedLength = 32;
int32_t CreateRecordFile(dovek_client client, const std::string& name);

// A record of that file: the key, a 16-byte tag and `payload_length` bytes beyond the fixed
// part, every byte derived from (key, version) so that a torn record cannot pass for a whole one.
std::string MakeRecord(int64_t key, int32_t version, int32_t payload_length);
// The key of a record built by MakeRecord (its first 8 bytes).
int64_t RecordKey(const std::string& record);
// The version a record built by MakeRecord carries (bytes 24..27).
int32_t RecordVersion(const std::string& record);
// Whether `record` is exactly what MakeRecord makes of its own key, version and length.
bool RecordIsWhole(const std::string& record);

// Every record of the file along index 0, keyed by RecordKey. Returns the status that ended
// the scan: 0 when it ended at the end of the file, else the failing status.
int32_t ReadAllRecords(dovek_file file, std::map<int64_t, std::string>* records);

// Positions on the record with `key` along index 0 (reading it) and returns the status.
int32_t FindRecord(dovek_file file, int64_t key);

// Whether the engine has a text of its own for the status (it is one of its statuses).
bool IsKnownStatus(int32_t status);

// The bytes of a file ("" and false when it cannot be read).
bool ReadFileBytes(const std::string& path, std::string* bytes);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// A forked child process whose function writes reports to a pipe. The child never returns into
// the test: it ends with _exit after `body`, with status 0.
class ChildProcess {
 public:
  // `body` runs in the child with the write end of the pipe.
  explicit ChildProcess(const std::function<void(int report_fd)>& body);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Reads complete lines that have arrived; waits up to `timeout_ms` for the first one.
  // Returns false at the end of the pipe (the child is gone and everything has been read).
  bool ReadLines(int timeout_ms, std::vector<std::string>* lines);
  // Sends SIGKILL (if still running) and reaps the child; returns its wait status.
  int Kill();
  // Waits for the child to end by itself and returns its wait status.
  int Wait();
  // Every line the child wrote, after it has ended (call after Kill or Wait).
  std::vector<std::string> DrainLines();

 private:
  pid_t pid_ = -1;
  int read_fd_ = -1;
  bool reaped_ = false;
  int wait_status_ = 0;
  std::string partial_;
};

// Writes one report line to a pipe from a child (all of it or nothing visible to the reader:
// lines are short, so a single write is atomic).
void Report(int report_fd, const std::string& line);

// Ends the process with a message when it is not disarmed within `seconds`, so that a hang
// fails the run instead of stalling it. `on_timeout` runs first (to kill children, say).
class Watchdog {
 public:
  Watchdog(int seconds, std::string what, std::function<void()> on_timeout = {});
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::condition_variable started_;
  bool waiting_ = false;
  bool disarmed_ = false;
  std::thread thread_;
};

// A small deterministic generator (the same sequence in parent and child).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  uint64_t Next();
  // Uniform in [0, bound).
  uint64_t Below(uint64_t bound) { return bound == 0 ? 0 : Next() % bound; }

 private:
  uint64_t state_;
};

// Gives up root for the unprivileged user "nobody" (a reader that may not write where root made
// the files); true at once when not root, false when that is impossible.
bool BecomeReader();

// Whether another user can reach entries of `path` (every directory above it searchable).
bool ReachableByOthers(std::string path);

}  // namespace dovek::test

#endif  // DOVEK_TESTS_RELIABILITY_SUPPORT_H
