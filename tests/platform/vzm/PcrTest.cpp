/*
 * Checks the arithmetic of a two-part time stamp, a base and an extension that counts from 0 to
 * 299, through its getters and its subtraction.
 */
#include <gtest/gtest.h>

#include "Pcr.h"

using Vzm::Pcr;

TEST(Pcr, DefaultIsInvalidAndExtensionsCarryIntoTheBase)
{
    EXPECT_FALSE(Pcr().IsValid());
    const Pcr plain(90000);
    EXPECT_TRUE(plain.IsValid());
    EXPECT_EQ(plain.GetBase(), 90000u);
    EXPECT_EQ(plain.GetValue(), 90000u);
    EXPECT_EQ(plain.GetExtension(), 0u);

    // 650 = 2 * 300 + 50, so two units carry into the base: 10 + 2 = 12.
    const Pcr carried(10, 650);
    EXPECT_EQ(carried.GetBase(), 12u);
    EXPECT_EQ(carried.GetExtension(), 50u);
}

TEST(Pcr, DifferencesBorrowAcrossTheExtensionAndNeverGoBelowZero)
{
    // 10 - 20 borrows one base unit: 310 - 20 = 290, and 100 - 40 - 1 = 59.
    const Pcr span = Pcr(100, 10) - Pcr(40, 20);
    ASSERT_TRUE(span.IsValid());
    EXPECT_EQ(span.GetBase(), 59u);
    EXPECT_EQ(span.GetExtension(), 290u);

    EXPECT_EQ((Pcr(100) - 30).GetBase(), 70u);
    EXPECT_EQ((Pcr(100, 7) - 100), Pcr(0, 7));

    // Earlier minus later, past zero, or with an invalid side: no time stamp.
    EXPECT_FALSE((Pcr(40) - Pcr(100)).IsValid());
    EXPECT_FALSE((Pcr(40, 1) - Pcr(40, 2)).IsValid());
    EXPECT_FALSE((Pcr(40) - 41).IsValid());
    EXPECT_FALSE((Pcr() - Pcr(0)).IsValid());
    EXPECT_FALSE((Pcr(5) - Pcr()).IsValid());
    EXPECT_FALSE((Pcr() - 0).IsValid());
}
