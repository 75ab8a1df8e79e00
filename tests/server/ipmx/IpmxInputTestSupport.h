#pragma once

#include "FpgaMemAdapter.h"
#include "IMulticastMembership.h"
#include "IpFpgaHal.h"
#include "IpmxInputSource.h"
#include "RecordingMemAdapter.h"
#include "St20227FpgaHal.h"

#include "CParam.h"
#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CZelServer.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What reached the kernel side, as "join eth0 239.1.2.3", "leave eth0 239.1.2.3", "filter eth0
// 239.1.2.3 include 10.0.0.7,10.0.0.9" (or "exclude -"), "arp eth0 10.0.0.5 02:00:00:00:00:01".
// Shared between the membership the source owns and the test.
class MembershipJournal
{
public:
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.push_back(line);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<std::string> lines;
        lines.swap(m_Lines);
        return lines;
    }
    // The next requests of this kind ("join", "leave", "filter") fail with this errno.
    void FailNext(const std::string& kind, int error)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_FailKind = kind;
        m_FailErrno = error;
    }
    int Result(const std::string& kind)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (kind != m_FailKind)
        {
            return 0;
        }
        m_FailKind.clear();
        errno = m_FailErrno;
        return -1;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
    std::string m_FailKind;
    int m_FailErrno = 0;
};

class RecordingMembership : public IMulticastMembership
{
public:
    explicit RecordingMembership(MembershipJournal& journal) : m_Journal(journal) {}
    // Fails once after FailNext("open", errno); while closed every request fails with EBADF, as the
    // socket's do.
    bool Open() override
    {
        m_Open = m_Open || m_Journal.Result("open") == 0;
        return m_Open;
    }
    void Close() override { m_Open = false; }
    int Request(int request, const std::string& nicName, const QW::CIpAddress& group) override
    {
        const std::string kind = request == MCAST_JOIN_GROUP    ? "join"
                                 : request == MCAST_LEAVE_GROUP ? "leave"
                                                                : "?";
        m_Journal.Add(kind + " " + nicName + " " + group.GetIp());
        return m_Open ? m_Journal.Result(kind) : Closed();
    }
    int SetSourceFilter(const std::string& nicName, const QW::CIpAddress& group, int mode,
                        const std::vector<QW::CIpAddress>& sources) override
    {
        std::string list;
        for (const QW::CIpAddress& source : sources)
        {
            list += (list.empty() ? "" : ",") + source.GetIp();
        }
        m_Journal.Add("filter " + nicName + " " + group.GetIp() +
                      (mode == MCAST_INCLUDE ? " include " : " exclude ") + (list.empty() ? "-" : list));
        return m_Open ? m_Journal.Result("filter") : Closed();
    }
    void SendGratuitousArp(const QW::CIpAddress& ip, const std::string& nicName,
                           const QW::CMacAddress& mac) override
    {
        m_Journal.Add("arp " + nicName + " " + ip.GetIp() + " " + mac.ToString(false));
    }

private:
    static int Closed()
    {
        errno = EBADF;
        return -1;
    }

    MembershipJournal& m_Journal;
    bool m_Open = false;
};

// One receive-table entry as the FPGA got it: "port0 ch0 on 239.1.2.3:5004 d5" (enable bit set:
// "on", clear: "off"; d the destination-filter code).
inline std::vector<std::string> RxEntries(const RecordingMemAdapter& mem)
{
    std::vector<std::string> entries;
    uint32_t port = 0, w1 = 0, w3 = 0, w4 = 0;
    for (const auto& write : mem.Writes())
    {
        switch (write.offset)
        {
            case IpFpgaHal::RX_PORT_SELECT:
                port = write.value;
                break;
            case IpFpgaHal::RX_TABLE_DATA1:
                w1 = write.value;
                break;
            case IpFpgaHal::RX_TABLE_DATA3:
                w3 = write.value;
                break;
            case IpFpgaHal::RX_TABLE_DATA4:
                w4 = write.value;
                break;
            case IpFpgaHal::RX_TABLE_STROBE:
                if (write.value == 1)
                {
                    const QW::CIpAddress ip(w3 << 16 | w4 >> 16);
                    entries.push_back("port" + std::to_string(port) + " ch" +
                                      std::to_string(w1 >> 12 & 0x7ffff) +
                                      ((w1 & 0x80000000u) != 0 ? " on " : " off ") + ip.GetIp() + ":" +
                                      std::to_string(w4 & 0xffff) + " d" + std::to_string(w1 >> 4 & 0xf));
                }
                break;
            default:
                break;
        }
    }
    return entries;
}

// A decoder's data model on a private board root: the server with the whole schema, the tables the
// input and output controllers own (made here, as those controllers will), and eth0/eth1 adapter
// rows as the network-settings service publishes them. Plain code, so a test may also build it in
// a child process.
class DecoderBoard
{
public:
    // "" once ready, otherwise what failed.
    std::string Open()
    {
        for (const char* folder :
             {"/rfs", "/rfs/active", "/rfs/active/boot", "/proc", "/proc/sys", "/proc/sys/net",
              "/proc/sys/net/ipv4", "/proc/sys/net/ipv4/conf", "/proc/sys/net/ipv4/conf/all"})
        {
            if (::mkdir(m_Root(folder).c_str(), 0755) != 0)
            {
                return std::string("cannot make ") + folder;
            }
        }
        WriteIgmpFile("");
        m_Opts = std::make_unique<ZEL::CServerOpts>(1, m_Argv, std::string(KORVALEN_SOURCE_DIR) + "/schema",
                                                    m_Root.Folder());
        if (!m_Opts->IsValid())
        {
            return m_Opts->GetError();
        }
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        m_Server->StartServer();
        m_Attached = std::make_unique<ZEL::CAttachedThread>(Engine());

        Engine().CreateGroup("Unit", ".0", nullptr);
        Engine().CreateList("IpmxInput", ".0", nullptr);
        Engine().CreateGroup("Output", ".0", nullptr);
        Engine().CreateGroup("InputSelection", ".0", nullptr);
        Engine().CreateGroup("Igmp", ".1", nullptr);
        Engine().CreateList("NetworkAdapter", ".0", nullptr);
        Engine().CreateList("NetworkAdapterVlan", ".0", nullptr);
        Engine().CreateList("NetworkInterface", ".0", nullptr);
        AddAdapter(".1", "0", "eth0", "10.0.0.5", "02:00:00:00:00:01");
        AddAdapter(".2", "1", "eth1", "10.1.0.5", "02:00:00:00:00:02");
        return SetUnitMode(1) ? "" : "cannot link the FPGA image";
    }

    void Close()
    {
        m_Attached.reset();
        if (m_Server)
        {
            m_Server->Stop();
        }
    }

    ZEL::CZelServer& Server() { return *m_Server; }
    ZEL::CServerDataEngine& Engine() { return m_Server->GetDataEngine(); }

    bool SetUnitMode(uint32_t mode)
    {
        const std::string link = m_Root("/rfs/active/boot/system.bit");
        ::unlink(link.c_str());
        Engine().UpdateVar("unitMode", ".0", std::to_string(mode));
        return ::symlink(mode == 1 ? "lite_receive.bit" : "lite_transmit.bit", link.c_str()) == 0;
    }

    void AddAdapter(const std::string& row, const std::string& index, const std::string& name,
                    const std::string& address, const std::string& mac)
    {
        ZEL::CParam data(ZEL::CParam::PT_OBJECT);
        data["networkadapterIndex"] = ZEL::CParam(index);
        data["networkadapterName"] = ZEL::CParam(name);
        data["networkadapterIpAddress"] = ZEL::CParam(address);
        data["networkadapterMacAddress"] = ZEL::CParam(mac);
        Engine().InsertRow("NetworkAdapter", ".0", row, data);
        ZEL::CParam iface(ZEL::CParam::PT_OBJECT);
        iface["networkinterfaceType"] = ZEL::CParam(std::string("1"));
        iface["networkinterfaceRefInst"] = ZEL::CParam(row);
        iface["networkinterfaceChangeIndicator"] = ZEL::CParam(std::string("0"));
        Engine().InsertRow("NetworkInterface", ".0", ZEL::COid(".1" + row), iface);
    }

    // A client transaction of (label, instance, value) writes, with its events delivered.
    ZEL::CRet Set(const std::vector<std::vector<std::string>>& writes)
    {
        std::vector<ZEL::COp> ops;
        for (const auto& write : writes)
        {
            ops.emplace_back(write[0], ZEL::COid(write[1]), ZEL::CParam(write[2]));
        }
        const ZEL::CRet ret = Engine().Transact("test", ops);
        Engine().WaitForEvents();
        return ret;
    }
    // A client's IGMP source row of a stream.
    ZEL::CRet CreateSourceRow(const std::string& stream, const std::string& source)
    {
        ZEL::CParam data(ZEL::CParam::PT_OBJECT);
        data["ipmxinputigmpIpAddress"] = ZEL::CParam(source);
        const ZEL::CRet ret =
            Engine().CreateRow("test", "IpmxInputIgmp", ZEL::COid(stream + "." + source), data);
        Engine().WaitForEvents();
        return ret;
    }

    std::string Value(const std::string& label, const std::string& inst)
    {
        return Engine().GetVar("test", label, ZEL::COid(inst)).Val().ToString("<none>");
    }

    void WriteIgmpFile(const std::string& text)
    {
        if (FILE* file = std::fopen(m_Root(IpmxInputSource::IGMP_VERSION_FILE).c_str(), "w"))
        {
            std::fputs(text.c_str(), file);
            std::fclose(file);
        }
    }
    std::string IgmpFile()
    {
        std::string text;
        if (FILE* file = std::fopen(m_Root(IpmxInputSource::IGMP_VERSION_FILE).c_str(), "r"))
        {
            char buffer[32] = {};
            text = std::fgets(buffer, sizeof(buffer), file) != nullptr ? buffer : "";
            std::fclose(file);
        }
        return text;
    }

private:
    QW::Path::CScopedRoot m_Root;
    char m_Program[8] = "test";
    char* m_Argv[2] = {m_Program, nullptr};
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    std::unique_ptr<ZEL::CAttachedThread> m_Attached;
};

// The board with a recording register store and membership layer for the sources it starts.
class IpmxInputFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string error = m_Board.Open();
        ASSERT_EQ(error, "");
    }
    void TearDown() override
    {
        m_Sources.clear();
        m_Board.Close();
    }

    ZEL::CServerDataEngine& Engine() { return m_Board.Engine(); }
    void SetUnitMode(uint32_t mode) { ASSERT_TRUE(m_Board.SetUnitMode(mode)); }

    IpmxInputSource& Start(const char* oid = ".0.1")
    {
        m_Sources.push_back(std::make_unique<IpmxInputSource>(m_Board.Server(), ZEL::COid(oid), m_Schedule,
                                                              m_IpHal, m_StHal,
                                                              std::make_unique<RecordingMembership>(m_Net)));
        Engine().WaitForEvents();
        return *m_Sources.back();
    }

    // A client transaction; asserts it was taken.
    void Set(const std::vector<std::vector<std::string>>& writes)
    {
        const ZEL::CRet ret = m_Board.Set(writes);
        ASSERT_TRUE(ret.Success()) << ret.Message();
    }
    std::string Value(const std::string& label, const std::string& inst)
    {
        return m_Board.Value(label, inst);
    }
    void WriteIgmpFile(const std::string& text) { m_Board.WriteIgmpFile(text); }
    std::string IgmpFile() { return m_Board.IgmpFile(); }

    // What reached the FPGA since the last look.
    std::vector<std::string> TakeRx()
    {
        std::vector<std::string> entries = RxEntries(m_Mem);
        m_Mem.ClearRecord();
        return entries;
    }

    DecoderBoard m_Board;
    RecordingMemAdapter m_Mem;
    FpgaMemAdapter::CScopedStore m_Store{m_Mem};
    IpFpgaHal m_IpHal{m_Mem};
    St20227FpgaHal m_StHal{m_Mem};
    QW::CSchedule m_Schedule;
    MembershipJournal m_Net;
    std::vector<std::unique_ptr<IpmxInputSource>> m_Sources;
};
