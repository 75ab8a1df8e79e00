// The rows of "UsbDevice" are named after the devices' bus ids, both ways.

#include <gtest/gtest.h>

#include "UsbDeviceOid.h"

namespace
{
TEST(UsbDeviceOid, BusidsAndRowInstancesMapBothWays)
{
    const struct
    {
        const char* busid;
        const char* oid;
    } cases[] = {{"1-1.2", ".1.1.2"}, {"1-1", ".1.1"}, {"2-1.4.3", ".2.1.4.3"}, {"10-1.2", ".10.1.2"}, {"12-3", ".12.3"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(GetOidFromBusid(c.busid), c.oid);
        EXPECT_EQ(GetBusidFromOid(c.oid), c.busid);
    }
}

TEST(UsbDeviceOid, AnInstanceOfFewerThanTwoNumbersNamesNoDevice)
{
    for (const char* oid : {"", ".", ".1", ".1.", "1.1.2", "..1"})
    {
        EXPECT_EQ(GetBusidFromOid(oid), "") << oid;
    }
}
}  // namespace
