/*
 * Checks that FmtThousands groups 35049 as "35.049", using a period separator.
 */
#include <gtest/gtest.h>

#include "core/constant.h"

TEST(FmtThousands, GroupsDigits) { EXPECT_EQ(FmtThousands(35049), "35.049"); }
