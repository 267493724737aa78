// Runs the checks of c_header_check.c, which is compiled as C against dovekC.h.
#include <gtest/gtest.h>

extern "C" int dovek_c_header_check(void);

namespace {

TEST(ObjectsCHeaderTest, FlatInterfaceWorksFromC) { EXPECT_EQ(dovek_c_header_check(), 0); }

}  // namespace
