/*
 * Drives the Dante service by running its init script and edits the service's JSON capability file
 * in place. m_Started changes only after a script run that returned 0, and Start and Stop consult
 * it first, so it records what this object did, not what the service is doing; IsRunning asks the
 * script instead.
 */
#include "DanteDep.h"

#include <log4cpp/Category.hh>

#include "CParam.h"
#include "Process.h"

namespace
{
// Text for the log alone; RunScript passes script and command as separate arguments.
std::string CommandLine(const char* command)
{
    return std::string(DanteDep::SCRIPT) + " " + command;
}
}  // namespace

DanteDep::DanteDep() : m_Log(log4cpp::Category::getInstance("kvz.DanteDep")) {}

int DanteDep::RunScript(const char* command) const
{
    QW::Process::Options options;
    options.timeoutMs = SCRIPT_TIMEOUT_MS;
    return QW::Process::Run({SCRIPT, command}, options);
}

void DanteDep::Start()
{
    if (m_Started)
    {
        m_Log.error("%s:%d DEP has started", "Start", __LINE__);
        return;
    }
    if (RunScript("start") != 0)
    {
        m_Log.error("%s()%d: Failed to run command:%s", "Start", __LINE__, CommandLine("start").c_str());
        return;
    }
    m_Started = true;
}

void DanteDep::Stop()
{
    if (!m_Started)
    {
        m_Log.error("%s:%d DEP has stoped", "Stop", __LINE__);
        return;
    }
    // On failure m_Started stays set, so Stop can be tried again.
    if (RunScript("stop") != 0)
    {
        m_Log.error("%s()%d: Failed to run command:%s", "Stop", __LINE__, CommandLine("stop").c_str());
        return;
    }
    m_Started = false;
}

// Depends on m_Started: if this object has not started the service, Stop just logs and Start still
// runs the script; if stopping fails, Start finds the mark set and does not run it.
void DanteDep::Restart()
{
    Stop();
    Start();
}

bool DanteDep::IsRunning() const
{
    if (RunScript("check") == CHECK_STOPPED)
    {
        m_Log.error("%s()%d: The dante dep is stopped", "IsRunning", __LINE__);
        return false;
    }
    m_Log.debug("%s()%d: The dante dep is running", "IsRunning", __LINE__);
    return true;
}

bool DanteDep::UpdateConfigFile(const Config_t& config)
{
    ZEL::CParam tree;
    if (!tree.DeserializeFile(CAPABILITY_FILE))
    {
        m_Log.error("%s()%d: Failed to DeserializeFile %s", "UpdateConfigFile", __LINE__, CAPABILITY_FILE);
        return false;
    }
    // Looked at through a const view, so that a missing member is not created by the look.
    const ZEL::CParam& read = tree;
    if (read[KEY_PRODUCT].KeyExists(KEY_DEVICE_PREFIX))
    {
        tree[KEY_PRODUCT][KEY_DEVICE_PREFIX].Assign(ZEL::CParam(config.devicePrefix));
    }
    const ZEL::CParam& interfaces = read[KEY_NETWORK][KEY_INTERFACES];
    // Existence, type and length are tested before entry 0 is replaced; later entries stay as they
    // are.
    if (read[KEY_NETWORK].KeyExists(KEY_INTERFACES) && interfaces.IsArray() && interfaces.Length() >= 1)
    {
        tree[KEY_NETWORK][KEY_INTERFACES][size_t(0)].Assign(ZEL::CParam(config.interfaceName));
    }
    if (!tree.SerializeToFile(CAPABILITY_FILE))
    {
        m_Log.error("%s()%d: Failed to SerializeToFile %s", "UpdateConfigFile", __LINE__, CAPABILITY_FILE);
        return false;
    }
    m_Log.debug("%s()%d: Success to SerializeToFile %s", "UpdateConfigFile", __LINE__, CAPABILITY_FILE);
    return true;
}
