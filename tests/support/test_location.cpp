#include "test_location.h"

#include <cstdlib>
#include <string>

namespace dovek::test {
namespace {

bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// Skips (or under CI=true fails) the whole suite when it runs on the server and there is none,
// so that no test constructs a location that cannot exist.
class ServerLocationCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!TestLocation::SuiteOnServer()) return;
    std::string reason;
    if (PgTestServer::Get(&reason) != nullptr) return;
    if (UnderCi()) FAIL() << reason;
    GTEST_SKIP() << reason;
  }
};

// Registered when the suite links this file, which every test that uses TestLocation does.
const ::testing::Environment* const kServerLocationCheck =
    ::testing::AddGlobalTestEnvironment(new ServerLocationCheck);

}  // namespace

bool TestLocation::SuiteOnServer() {
  const char* location = std::getenv("DOVEK_TEST_LOCATION");
  return location != nullptr && std::string(location) == "server";
}

TestLocation::TestLocation() : path_(directory_.path()) {
  if (!SuiteOnServer()) return;
  std::string reason;
  server_ = PgTestServer::Get(&reason);
  if (server_ == nullptr) {
    // ServerLocationCheck skipped the suite already; this is only reached from outside a test.
    ADD_FAILURE() << reason;
    return;
  }
  database_ = std::make_unique<ScratchDatabase>(*server_);
  path_ = server_->Uri(database_->name());
  login_ = path_;
}

TestLocation::~TestLocation() = default;

}  // namespace dovek::test
