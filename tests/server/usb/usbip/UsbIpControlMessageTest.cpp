// The texts of the control channel: what the exporter announces and what the importer reads out
// of a chunk.

#include <gtest/gtest.h>

#include "UsbIpControlMessage.h"

using namespace UsbIpControlMessage;

namespace
{
using Busids = std::vector<std::string>;

TEST(UsbIpControlMessage, TheExporterAnnouncesReadyBusidsInByteOrderOrBeatsTheHeart)
{
    EXPECT_EQ(ExportOrHeartbeat({}), "[hbeat]");
    EXPECT_EQ(ExportOrHeartbeat({"1-1.2", "1-1.1"}), "[export:1-1.1][export:1-1.2]");
    // Text order, not number order: bus 10 comes before bus 2.
    EXPECT_EQ(ExportOrHeartbeat({"2-1", "10-1", "1-1.10", "1-1.9"}),
              "[export:1-1.10][export:1-1.9][export:10-1][export:2-1]");
}

TEST(UsbIpControlMessage, OnlyTheWholeTenBytesAreADisconnect)
{
    EXPECT_TRUE(IsDisconnect("disconnect"));
    for (const char* text : {"disconnect[hbeat]", "[hbeat]disconnect", "[disconnect]", "Disconnect", "disconnec", ""})
    {
        EXPECT_FALSE(IsDisconnect(text)) << text;
    }
    EXPECT_FALSE(IsDisconnect(std::string_view("disconnect\0", 11)));
}

TEST(UsbIpControlMessage, TheImporterAttachesEachExportUpToItsClosingBracket)
{
    const struct
    {
        const char* message;
        Busids busids;
        Busids rejected;
    } cases[] = {
        {"[export:1-1.2][export:1-1.1]", {"1-1.2", "1-1.1"}, {}},
        {"export:1-1.3]", {"1-1.3"}, {}},
        {"[export:1-1.3", {}, {}},
        {"[export:1-1.1][export:1-1.3", {"1-1.1"}, {}},
        {"[hbeat]", {}, {}},
        {"", {}, {}},
        {"disconnect", {}, {}},
        {"noise[export:3-2]noise]export:4-1]", {"3-2", "4-1"}, {}},
        // Everything up to the bracket is one item, even another "export:".
        {"[export:export:1-1]", {}, {"export:1-1"}},
        {"[export:1-1][EXPORT:1-2][export 1-3]", {"1-1"}, {}},
        // Texts that are no device's bus id are set aside, and the scan goes on after them.
        {"[export:][export:1-1]", {"1-1"}, {""}},
        {"[export:../../1-1][export:1-1;reboot][export:1-1.4]", {"1-1.4"}, {"../../1-1", "1-1;reboot"}},
        // A bus id has at most 31 characters.
        {"[export:1-1.2.3.4.5.6.7.8.9.10.11.12.134][export:1-1.2.3.4.5.6.7.8.9.10.11.12.13]",
         {"1-1.2.3.4.5.6.7.8.9.10.11.12.13"},
         {"1-1.2.3.4.5.6.7.8.9.10.11.12.134"}},
    };
    for (const auto& c : cases)
    {
        const Scan_t scan = ScanExports(c.message);
        EXPECT_EQ(scan.busids, c.busids) << c.message;
        EXPECT_EQ(scan.rejected, c.rejected) << c.message;
    }
}

TEST(UsbIpControlMessage, AZeroByteInsideAnItemRejectsIt)
{
    static constexpr char MESSAGE[] = "[export:1-\0" "1][export:2-1]";
    const Scan_t scan = ScanExports(std::string_view(MESSAGE, sizeof MESSAGE - 1));
    EXPECT_EQ(scan.busids, Busids{"2-1"});
    ASSERT_EQ(scan.rejected.size(), 1u);
    EXPECT_EQ(scan.rejected[0], std::string("1-\0" "1", 4));
}

TEST(UsbIpControlMessage, WhatTheExporterSendsTheImporterReadsBack)
{
    const Busids busids{"1-1.1", "1-1.2", "10-1.4.3"};
    EXPECT_EQ(ScanExports(ExportOrHeartbeat(busids)).busids, busids);
    EXPECT_TRUE(ScanExports(ExportOrHeartbeat({})).busids.empty());
}
}  // namespace
