// Copy assignment on the real engine: two wrappers then name one engine object, and both
// destructors release it. The engine answers the second release harmlessly, so the program goes
// on, and the copy works on the source's object meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "dovek.h"
#include "engine_files.h"
#include "test_location.h"

namespace dovek::test {
namespace {

TEST(CopyAssignmentTest, BothCopiesActOnOneObjectAndTheSecondReleaseIsHarmless) {
  TestLocation location;
  DovekClient client;
  ASSERT_EQ(EnterLocation(client, location), 0);
  const std::string name = location.File("copied.dvk");
  {
    DovekFileAttributes attributes;
    DovekFileAttributes copy;
    ASSERT_EQ(attributes.SetFixedRecordLength(12), 0);
    copy = attributes;
    // The copy sets the shared definition; creating from the original shows it.
    ASSERT_EQ(copy.SetFixedRecordLength(24), 0);
    ASSERT_EQ(client.FileCreate(&attributes, name.c_str(), Dovek::CREATE_MODE_NO_OVERWRITE,
                                Dovek::LOCATION_MODE_DEFAULT),
              0);
  }  // both destructors release the same engine object here
  DovekFile file;
  ASSERT_EQ(client.FileOpen(&file, name.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                            Dovek::LOCATION_MODE_DEFAULT),
            0);
  DovekFileInformation information;
  ASSERT_EQ(file.GetInformation(&information), 0);
  EXPECT_EQ(information.GetFixedRecordLength(), 24);
  EXPECT_EQ(client.FileClose(&file), 0);

  // Objects made after the double release work as usual.
  DovekFileAttributes later;
  EXPECT_EQ(later.SetFixedRecordLength(8), 0);
}

TEST(CopyAssignmentTest, ClientCopyUsesTheSourcesConnection) {
  TestLocation location;
  DovekClient source;
  DovekClient target;
  ASSERT_EQ(EnterLocation(source, location), 0);
  const int32_t source_identifier = source.GetClientIdentifier();
  ASSERT_NE(target.GetClientIdentifier(), source_identifier);
  target = source;
  EXPECT_EQ(target.GetClientIdentifier(), source_identifier);
  const char* current = target.GetCurrentDirectory(Dovek::DISK_DRIVE_DEFAULT);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(std::string(current), ReportedDirectory(location));
}

}  // namespace
}  // namespace dovek::test
