#pragma once

// Two network namespaces of a test's own, joined by a veth pair, so that real sockets can be tried
// without anything leaving for another network. Needs root and `ip netns`; Make says when a test
// must skip. The machine's own `ip` program and namespace files are used whatever board root the
// test has set.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Path.h"
#include "Process.h"

namespace TestSupport
{
class CNetNamespaces
{
public:
    // One side: its namespace, its end of the veth pair, that end's MAC and address ("10.0.0.5/24").
    struct End_t
    {
        std::string nameSpace;
        std::string nic;
        std::string mac;
        std::string address;
    };

    // Moves the calling thread into a network namespace (threads it starts afterwards live there
    // too; sockets stay with the namespace they were made in) and back where it was when it goes.
    class CEntry
    {
    public:
        explicit CEntry(const std::string& path)
        {
            const QW::Path::CScopedRoot machine("/");
            m_Home = ::open(QW::Path::Resolve("/proc/thread-self/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
            const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            m_Entered = m_Home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
            if (target >= 0)
            {
                ::close(target);
            }
        }
        ~CEntry()
        {
            if (m_Home >= 0)
            {
                ::setns(m_Home, CLONE_NEWNET);
                ::close(m_Home);
            }
        }
        CEntry(const CEntry&) = delete;
        CEntry& operator=(const CEntry&) = delete;

        bool IsEntered() const { return m_Entered; }

    private:
        int m_Home = -1;
        bool m_Entered = false;
    };

    CNetNamespaces(End_t unit, End_t peer) : m_Unit(std::move(unit)), m_Peer(std::move(peer)) {}
    // Back to the namespace the thread was in, then the namespaces (and with them the pair) go.
    ~CNetNamespaces()
    {
        m_Inside.reset();
        const QW::Path::CScopedRoot machine("/");
        for (const std::string& ns : m_Made)
        {
            QW::Process::Run({m_Ip, "netns", "delete", ns});
        }
    }
    CNetNamespaces(const CNetNamespaces&) = delete;
    CNetNamespaces& operator=(const CNetNamespaces&) = delete;

    // "" when both namespaces exist; otherwise why they could not be made.
    std::string Make()
    {
        const QW::Path::CScopedRoot machine("/");
        if (::geteuid() != 0)
        {
            return "needs root to make network namespaces";
        }
        m_Ip = FindIp();
        if (m_Ip.empty())
        {
            return "no `ip` program (iproute2) on this machine";
        }
        for (const std::string& ns : {m_Unit.nameSpace, m_Peer.nameSpace})
        {
            if (!QW::Process::RunOk({m_Ip, "netns", "add", ns}))
            {
                return "`ip netns add` is unavailable";
            }
            m_Made.push_back(ns);
        }
        return "";
    }

    // The veth pair with its MACs and addresses, both ends up: "" or the step that failed.
    std::string Wire()
    {
        const std::vector<std::pair<const End_t*, std::vector<std::string>>> steps = {
            {&m_Unit,
             {"link", "add", m_Unit.nic, "address", m_Unit.mac, "type", "veth", "peer", "name", m_Peer.nic,
              "address", m_Peer.mac, "netns", m_Peer.nameSpace}},
            {&m_Unit, {"address", "add", m_Unit.address, "dev", m_Unit.nic}},
            {&m_Peer, {"address", "add", m_Peer.address, "dev", m_Peer.nic}},
            {&m_Unit, {"link", "set", m_Unit.nic, "up"}},
            {&m_Peer, {"link", "set", m_Peer.nic, "up"}},
        };
        for (const auto& [end, args] : steps)
        {
            if (!RunIn(*end, args))
            {
                return "could not set up the namespaces (" + args[0] + " " + args[1] + ")";
            }
        }
        return "";
    }

    // `ip -n <namespace> args...` on the unit's (or the peer's) side; false when it fails.
    bool RunInUnit(const std::vector<std::string>& args) { return RunIn(m_Unit, args); }
    bool RunInPeer(const std::vector<std::string>& args) { return RunIn(m_Peer, args); }

    // Moves the calling thread into the unit's namespace until this object goes.
    bool EnterUnit()
    {
        m_Inside.reset();
        return m_Inside.emplace(UnitPath()).IsEntered();
    }

    const End_t& Unit() const { return m_Unit; }
    const End_t& Peer() const { return m_Peer; }
    std::string UnitPath() const { return PathOf(m_Unit); }
    std::string PeerPath() const { return PathOf(m_Peer); }

private:
    static std::string FindIp()
    {
        for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        {
            if (::access(QW::Path::Resolve(path).c_str(), X_OK) == 0)
            {
                return path;
            }
        }
        return "";
    }

    static std::string PathOf(const End_t& end)
    {
        const QW::Path::CScopedRoot machine("/");
        return QW::Path::Resolve("/run/netns/" + end.nameSpace);
    }

    bool RunIn(const End_t& end, const std::vector<std::string>& args)
    {
        const QW::Path::CScopedRoot machine("/");
        std::vector<std::string> argv = {m_Ip, "-n", end.nameSpace};
        argv.insert(argv.end(), args.begin(), args.end());
        return QW::Process::RunOk(argv);
    }

    const End_t m_Unit;
    const End_t m_Peer;
    std::string m_Ip;
    std::vector<std::string> m_Made;
    std::optional<CEntry> m_Inside;
};
}  // namespace TestSupport
