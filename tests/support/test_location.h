// Where a test keeps its engine files. The suites that use this run twice under ctest: once in
// a fresh local directory, and once with DOVEK_TEST_LOCATION=server in the environment, in a
// fresh database of the test server (pg_test_server.h), as "dovek://user@host:port/database".
// A test that names its files through TestLocation and lets each client enter it runs unchanged
// in both places; a test about local disk itself (the bytes of a file, its lock file, the
// machine's crash) says so with DOVEK_LOCAL_ONLY and is skipped on the server.
//
// When the suite runs on the server and there is none, every test of the suite is skipped with
// the reason, and fails under CI=true, as the remote tests do (pg_test_server.h).
#ifndef DOVEK_TESTS_TEST_LOCATION_H
#define DOVEK_TESTS_TEST_LOCATION_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pg_test_server.h"
#include "temp_directory.h"

namespace dovek::test {

class TestLocation {
 public:
  // Whether this run of the suite keeps its files on the server.
  static bool SuiteOnServer();

  TestLocation();
  ~TestLocation();
  TestLocation(const TestLocation&) = delete;
  TestLocation& operator=(const TestLocation&) = delete;

  bool on_server() const { return database_ != nullptr; }
  // The local directory, or the server location "dovek://user@host:port/database".
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // What a client logs in with before it uses the location: the server location, or "" when
  // the location is local and needs no login.
  const std::string& login() const { return login_; }
  // The server, or null for a local location.
  const PgTestServer* server() const { return server_; }
  // The scratch database's name, or "" for a local location.
  std::string database() const { return database_ ? database_->name() : ""; }
  // A fresh local directory: the location itself when it is local, beside it on a server, for
  // the local files a test needs there too (input for an import, an export's output).
  const TempDirectory& local_directory() const { return directory_; }

 private:
  TempDirectory directory_;  // also made on the server, for tests that need a local scratch file
  const PgTestServer* server_ = nullptr;
  std::unique_ptr<ScratchDatabase> database_;
  std::string path_;
  std::string login_;
};

// Makes `client` ready to use `location`: logs it in to the server when the location is on one,
// then makes the location its current directory. Returns the first status that is not 0.
// `Client` is a dovek_client handle (flat interface) or a DovekClient (class library).
template <class Client>
auto EnterLocation(Client client, const TestLocation& location)
    -> decltype(DovekClientLogin(client, ""), int32_t()) {
  if (!location.login().empty()) {
    const int32_t status = DovekClientLogin(client, location.login().c_str());
    if (status != 0) return status;
  }
  return DovekClientSetCurrentDirectory(client, location.path().c_str());
}

template <class Client>
auto EnterLocation(Client& client, const TestLocation& location)
    -> decltype(client.Login(""), int32_t()) {
  if (!location.login().empty()) {
    const auto status = client.Login(location.login().c_str());
    if (status != 0) return static_cast<int32_t>(status);
  }
  return static_cast<int32_t>(client.SetCurrentDirectory(location.path().c_str()));
}

}  // namespace dovek::test

// Skips the rest of a test that is about local disk when the suite runs on the server.
#define DOVEK_LOCAL_ONLY(reason)                      \
  if (::dovek::test::TestLocation::SuiteOnServer()) { \
    GTEST_SKIP() << "local files only: " << (reason); \
  }

#endif  // DOVEK_TESTS_TEST_LOCATION_H
