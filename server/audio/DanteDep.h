#pragma once

#include <cstdint>
#include <string>

namespace log4cpp
{
class Category;
}

// Control of the Dante module's service (DEP) through its init script: start, stop, restart and
// check, and the two settings of the service's capability file that the unit owns, its device-name
// prefix and its network interface. The object stops only a service that it started itself, so a
// service the system started at boot is left running. The script runs by its board path with an
// argument vector, without a shell; each call blocks its caller until the script ends.
class DanteDep
{
public:
    static constexpr const char* SCRIPT = "/etc/init.d/dante";
    static constexpr const char* CAPABILITY_FILE = "/var/config/dante_data/capability/dante.json";
    static constexpr const char* KEY_PRODUCT = "product";
    static constexpr const char* KEY_DEVICE_PREFIX = "devicePrefix";
    static constexpr const char* KEY_NETWORK = "network";
    static constexpr const char* KEY_INTERFACES = "interfaces";
    // A script that has not ended by then is killed: a hung script must not hold its caller (the
    // Dante update thread, and with it the server's stop) for ever.
    static constexpr uint32_t SCRIPT_TIMEOUT_MS = 60000;
    // The exit status of "check" that means the service is stopped.
    static constexpr int CHECK_STOPPED = 1;

    // The settings written into the capability file.
    struct Config_t
    {
        std::string devicePrefix;
        std::string interfaceName;
    };

    DanteDep();

    // Runs "start" unless this object started the service already.
    void Start();
    // Runs "stop" only when this object started the service.
    void Stop();
    void Restart();
    // False only when "check" exited with 1; any other end (another status, a signal, a script
    // that did not start) counts as running.
    bool IsRunning() const;
    // Sets product.devicePrefix (when the file has it) and network.interfaces[0] (when the file has
    // a non-empty list there); every other part of the file is written back as read. True when the
    // file was written.
    bool UpdateConfigFile(const Config_t& config);

    bool IsStarted() const { return m_Started; }

private:
    // The script's exit status for one command.
    int RunScript(const char* command) const;

    bool m_Started = false;
    log4cpp::Category& m_Log;
};
