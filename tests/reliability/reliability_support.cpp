/*
 * Lets reliability tests build record files whose contents can be checked byte by byte, and run
 * engine work in forked processes that can be killed midway. A record is a pure function of its
 * key, version and payload length, so a torn or mixed one is found by building it again and
 * comparing. A child reports over a pipe in newline-ended lines, which the parent collects while
 * it runs or drains after it ends. A watchdog thread ends the whole process if a test hangs.
 */
#include "reliability_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace dovek::test {

bool IsServerLocation(const std::string& directory) { return directory.rfind("dovek://", 0) == 0; }

// A server location needs a login before its directory can be set; a failed login is returned and
// the directory is left alone.
int32_t EnterDirectory(dovek_client client, const std::string& directory) {
  if (IsServerLocation(directory)) {
    const int32_t status = DovekClientLogin(client, directory.c_str());
    if (status != 0) return status;
  }
  return DovekClientSetCurrentDirectory(client, directory.c_str());
}

EngineClient::EngineClient(const std::string& directory) {
  status_ = DovekClientAllocate(&client_, static_cast<int32_t>(::getpid()), 1);
  // A failure here keeps the allocated client, which the destructor still frees; callers learn of
  // it through status_.
  if (status_ == 0) status_ = EnterDirectory(client_, directory);
}

EngineClient::~EngineClient() {
  if (client_ != nullptr) DovekClientFree(client_);
}

namespace {

// Runs the builder calls of CreateRecordFile, stopping at the first failure.
int32_t DefineRecordFile(dovek_file_attributes file, dovek_index_attributes by_key,
                         dovek_index_attributes by_tag, dovek_key_segment key,
                         dovek_key_segment tag) {
  int32_t status = DovekFileAttributesSetFixedRecordLength(file, kRecordFixedLength);
  if (status == 0) {
    status = DovekFileAttributesSetVariableLengthRecordsMode(
        file, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES);
  }
  // The key takes bytes 0 to 7 and the tag bytes 8 to 23, which must match the offsets MakeRecord
  // writes.
  if (status == 0) status = DovekKeySegmentSetField(key, 0, 8, DOVEK_DATA_TYPE_INTEGER);
  if (status == 0) status = DovekIndexAttributesAddKeySegment(by_key, key);
  if (status == 0) status = DovekIndexAttributesSetModifiable(by_key, 0);
  if (status == 0) status = DovekKeySegmentSetField(tag, 8, 16, DOVEK_DATA_TYPE_STRING);
  if (status == 0) status = DovekIndexAttributesAddKeySegment(by_tag, tag);
  if (status == 0) {
    status = DovekIndexAttributesSetDuplicateMode(by_tag, DOVEK_DUPLICATE_MODE_ALLOWED);
  }
  return status;
}

}  // namespace

// All handles start null because every path, including a failed allocation, runs through the frees
// at the end.
int32_t CreateRecordFile(dovek_client client, const std::string& name) {
  dovek_file_attributes file = nullptr;
  dovek_index_attributes by_key = nullptr, by_tag = nullptr;
  dovek_key_segment key = nullptr, tag = nullptr;
  int32_t status = DovekFileAttributesAllocate(&file);
  if (status == 0) status = DovekIndexAttributesAllocate(&by_key);
  if (status == 0) status = DovekIndexAttributesAllocate(&by_tag);
  if (status == 0) status = DovekKeySegmentAllocate(&key);
  if (status == 0) status = DovekKeySegmentAllocate(&tag);
  if (status == 0) status = DefineRecordFile(file, by_key, by_tag, key, tag);
  if (status == 0) {
    status = DovekClientFileCreate(client, file, by_key, name.c_str(),
                                   DOVEK_CREATE_MODE_NO_OVERWRITE, DOVEK_LOCATION_MODE_DEFAULT);
  }
  // The second index is added to the open file, as an application would.
  if (status == 0) {
    dovek_file handle = nullptr;
    status = DovekClientFileOpen(client, &handle, name.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                                 DOVEK_LOCATION_MODE_DEFAULT);
    if (status == 0) {
      status = DovekFileIndexCreate(handle, by_tag);
      // The file is closed even if creating the index failed, and the earlier error wins over the
      // result of the close.
      int32_t closed = DovekClientFileClose(client, handle);
      if (status == 0) status = closed;
    }
  }
  DovekKeySegmentFree(tag);
  DovekKeySegmentFree(key);
  DovekIndexAttributesFree(by_tag);
  DovekIndexAttributesFree(by_key);
  DovekFileAttributesFree(file);
  return status;
}

// Equal arguments give equal bytes, which RecordIsWhole relies on. For key 3, version 2 and
// payload length 1, the tag is "tag-023-0000002" (3 * 7 + 2 = 23) and the payload byte is 93 + 34
// + 0 = 127.
std::string MakeRecord(int64_t key, int32_t version, int32_t payload_length) {
  std::string record(kRecordFixedLength + payload_length, '\0');
  for (int i = 0; i < 8; ++i)
    record[i] = static_cast<char>((static_cast<uint64_t>(key) >> (8 * i)) & 0xFF);
  char tag[17];
  // For non-negative input the text is 15 characters, so with its zero byte it fills the 16-byte
  // tag field exactly; the remainders keep both numbers within their widths.
  std::snprintf(tag, sizeof tag, "tag-%03d-%07d", static_cast<int>((key * 7 + version) % 50),
                version % 10000000);
  std::memcpy(&record[8], tag, 16);
  std::memcpy(&record[24], &version, 4);
  std::memcpy(&record[28], &payload_length, 4);
  for (int32_t i = 0; i < payload_length; ++i) {
    record[kRecordFixedLength + i] = static_cast<char>((key * 31 + version * 17 + i) & 0xFF);
  }
  return record;
}

int64_t RecordKey(const std::string& record) {
  uint64_t key = 0;
  for (int i = 0; i < 8 && i < static_cast<int>(record.size()); ++i) {
    // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and set all
    // the higher bits of the key.
    key |= static_cast<uint64_t>(static_cast<unsigned char>(record[i])) << (8 * i);
  }
  return static_cast<int64_t>(key);
}

int32_t RecordVersion(const std::string& record) {
  int32_t version = 0;
  if (record.size() >= 28) std::memcpy(&version, &record[24], 4);
  return version;
}

// Rebuilds the record from its own key, version and payload length. A truncated record fails too,
// as the rebuilt one has the full length.
bool RecordIsWhole(const std::string& record) {
  if (record.size() < static_cast<size_t>(kRecordFixedLength)) return false;
  int32_t payload_length = 0;
  std::memcpy(&payload_length, &record[28], 4);
  // A negative length would make MakeRecord's string shorter than the fields it writes into it.
  if (payload_length < 0) return false;
  return record == MakeRecord(RecordKey(record), RecordVersion(record), payload_length);
}

// Returns 0 once the end of the file is reached, so an empty file gives 0 and an empty map. On an
// error the map keeps what was read so far. Records with the same key collapse into the last one
// read.
int32_t ReadAllRecords(dovek_file file, std::map<int64_t, std::string>* records) {
  records->clear();
  std::vector<char> buffer(DOVEK_MAXIMUM_RECORD_LENGTH * 2);
  const int32_t size = static_cast<int32_t>(buffer.size());
  int32_t length = DovekFileRecordRetrieveFirst(file, DOVEK_INDEX_0, buffer.data(), size, 0);
  // A scan that does not end is a fault of its own; the bound is far above any test's records.
  for (int steps = 0; steps < 1000000; ++steps) {
    int32_t status = DovekFileGetLastStatusCode(file);
    if (status == DOVEK_STATUS_CODE_END_OF_FILE) return 0;
    if (status != 0) return status;
    std::string record(buffer.data(), static_cast<size_t>(length));
    (*records)[RecordKey(record)] = record;
    length = DovekFileRecordRetrieveNext(file, buffer.data(), size, 0);
  }
  return DOVEK_STATUS_CODE_INVALID_OPERATION;
}

int32_t FindRecord(dovek_file file, int64_t key) {
  // One buffer per thread: finding is frequent, and only the status matters.
  thread_local std::vector<char> buffer(DOVEK_MAXIMUM_RECORD_LENGTH * 2);
  DovekFileRecordRetrieve(file, DOVEK_COMPARISON_EQUAL, DOVEK_INDEX_0, &key, 8, buffer.data(),
                          static_cast<int32_t>(buffer.size()), 0);
  return DovekFileGetLastStatusCode(file);
}

bool IsKnownStatus(int32_t status) {
  return std::string(DovekStatusCodeToString(status)).find("unknown") == std::string::npos;
}

// An empty file counts as success with empty bytes; only a failed open returns false.
bool ReadFileBytes(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    bytes->clear();
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  *bytes = content.str();
  return true;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The parent must close its copy of the write end: while it stayed open, reading would never meet
// end of file and DrainLines would not return.
ChildProcess::ChildProcess(const std::function<void(int report_fd)>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  // Text still buffered at the fork would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    body(fds[1]);
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    return;
  }
  read_fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) Kill();
  if (read_fd_ >= 0) ::close(read_fd_);
}

// False means that no more lines can come; true with nothing added means a timeout or an
// unfinished line. One call reads at most one chunk: "ab\ncd" adds "ab" and keeps "cd" in partial_
// until its newline arrives.
bool ChildProcess::ReadLines(int timeout_ms, std::vector<std::string>* lines) {
  if (read_fd_ < 0) return false;
  pollfd poll_fd{read_fd_, POLLIN, 0};
  int ready = ::poll(&poll_fd, 1, timeout_ms);
  if (ready <= 0) return true;
  char chunk[4096];
  ssize_t got = ::read(read_fd_, chunk, sizeof chunk);
  if (got <= 0) return got < 0 && errno == EINTR;
  partial_.append(chunk, static_cast<size_t>(got));
  size_t end;
  while ((end = partial_.find('\n')) != std::string::npos) {
    lines->push_back(partial_.substr(0, end));
    partial_.erase(0, end + 1);
  }
  return true;
}

int ChildProcess::Kill() {
  if (pid_ <= 0 || reaped_) return wait_status_;
  ::kill(pid_, SIGKILL);
  return Wait();
}

// Repeated calls return the stored raw waitpid status. Once reaped_ is set, Kill sends no signal,
// since the system may have given the pid to another process.
int ChildProcess::Wait() {
  if (pid_ <= 0 || reaped_) return wait_status_;
  while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return wait_status_;
}

// Runs until end of file, so it blocks as long as a process holds the write end; the timeout only
// paces the loop.
std::vector<std::string> ChildProcess::DrainLines() {
  std::vector<std::string> lines;
  while (ReadLines(1000, &lines)) {
  }
  return lines;
}

void Report(int report_fd, const std::string& line) {
  std::string text = line + "\n";
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    // A write may take only part of the text, so the loop goes on from where it stopped.
    ssize_t written = ::write(report_fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<size_t>(written);
  }
}

Watchdog::Watchdog(int seconds, std::string what, std::function<void()> on_timeout) {
  thread_ = std::thread([this, seconds, what = std::move(what),
                         on_timeout = std::move(on_timeout)] {
    std::unique_lock<std::mutex> lock(mutex_);
    // Set with mutex_ held, which is released only inside wait_for, so the constructor cannot see
    // it before this thread is waiting.
    waiting_ = true;
    started_.notify_all();
    if (done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return disarmed_; })) return;
    // Must come before _Exit, which runs no destructors and so would leave a child process
    // running.
    if (on_timeout) on_timeout();
    std::fprintf(stderr, "watchdog: %s did not finish within %d seconds\n", what.c_str(), seconds);
    std::fflush(stderr);
    std::_Exit(3);
  });
  // Tests fork while the watchdog runs: the child must not inherit a lock (the allocator's,
  // under the sanitizers) that this thread held at that moment, so the constructor returns only
  // once the thread sleeps in its wait, where it holds none and allocates nothing.
  std::unique_lock<std::mutex> lock(mutex_);
  started_.wait(lock, [this] { return waiting_; });
}

Watchdog::~Watchdog() {
  {
    // The lock is released before the join, because the thread needs mutex_ to wake and see
    // disarmed_.
    std::lock_guard<std::mutex> lock(mutex_);
    disarmed_ = true;
  }
  done_.notify_all();
  thread_.join();
}

uint64_t Random::Next() {
  // splitmix64: good enough spread for picking sizes and moments, and identical everywhere.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Groups are dropped before the user, since after setuid the process may no longer change them.
// Root cannot be regained, so call it in a child process.
bool BecomeReader() {
  if (::geteuid() != 0) return true;
  const passwd* nobody = ::getpwnam("nobody");
  return nobody != nullptr && ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
         ::setuid(nobody->pw_uid) == 0 && ::access("/", W_OK) != 0;
}

// Checks the search permission for others on each parent, not on the path itself: "/tmp/a/b"
// checks "/tmp/a", "/tmp" and "/". Expects an absolute path.
bool ReachableByOthers(std::string path) {
  while (path.size() > 1) {
    path = path.substr(0, path.find_last_of('/'));
    if (path.empty()) path = "/";
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

}  // namespace dovek::test
