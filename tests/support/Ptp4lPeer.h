#pragma once

// ptp4l from linuxptp as a PTP grandmaster in domain 127 (announce every 250 ms, sync every 125 ms,
// software time stamps over UDPv4) on one interface of a network namespace, with its management
// socket for pmc.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "CommandRun.h"
#include "PeerProcess.h"

namespace TestSupport
{
class CPtp4lPeer
{
public:
    static constexpr const char* PTP4L = "/usr/sbin/ptp4l";
    static constexpr const char* PMC = "/usr/sbin/pmc";

    // Its files go into folder.
    explicit CPtp4lPeer(std::filesystem::path folder) : m_Folder(std::move(folder)) {}

    bool Start(const std::string& nic, const std::string& nsPath)
    {
        const std::string config = (m_Folder / "ptp4l.conf").string();
        m_Uds = (m_Folder / "ptp4l.uds").string();
        std::ofstream(config) << "[global]\n"
                                 "network_transport UDPv4\n"
                                 "time_stamping software\n"
                                 "domainNumber 127\n"
                                 "priority1 100\n"
                                 "logAnnounceInterval -2\n"
                                 "logSyncInterval -3\n"
                                 "utc_offset 0\n"
                                 "uds_address "
                              << m_Uds << "\n";
        return m_Process.Start({PTP4L, "-f", config, "-i", nic, "-m"}, (m_Folder / "ptp4l.log").string(),
                               nsPath);
    }
    void Stop() { m_Process.Stop(); }
    std::string Output() { return m_Process.Output(); }

    // Its clock identity as its management interface reads it (0, and a test failure, when pmc
    // gives none).
    uint64_t ClockIdentity()
    {
        const CommandResult result =
            RunCommand({PMC, "-u", "-b", "0", "-d", "127", "-s", m_Uds, "GET DEFAULT_DATA_SET"}, m_Folder);
        std::smatch match;
        const std::regex identity("clockIdentity\\s+([0-9a-f]{6})\\.([0-9a-f]{4})\\.([0-9a-f]{6})");
        if (!std::regex_search(result.out, match, identity))
        {
            ADD_FAILURE() << "pmc: " << result.out << result.err;
            return 0;
        }
        return std::strtoull((match[1].str() + match[2].str() + match[3].str()).c_str(), nullptr, 16);
    }

private:
    std::filesystem::path m_Folder;
    std::string m_Uds;
    CPeerProcess m_Process;
};
}  // namespace TestSupport
