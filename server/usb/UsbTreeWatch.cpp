#include "UsbTreeWatch.h"

#include "UsbSysfsTree.h"

void UsbTreeWatch::Reset()
{
    m_Known.clear();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Woken = false;
}

void UsbTreeWatch::TakeBaseline()
{
    Reset();
    const std::vector<std::string> present = UsbSysfsTree::ListDevices();
    m_Known.insert(present.begin(), present.end());
}

UsbTreeWatch::Changes_t UsbTreeWatch::Scan()
{
    Changes_t changes;
    const std::vector<std::string> present = UsbSysfsTree::ListDevices();
    const std::set<std::string> now(present.begin(), present.end());
    for (const std::string& name : m_Known)
    {
        if (now.count(name) == 0)
        {
            changes.departed.push_back(name);
        }
    }
    for (const std::string& name : present)
    {
        if (m_Known.count(name) == 0)
        {
            changes.arrived.push_back(name);
        }
    }
    m_Known = now;
    return changes;
}

bool UsbTreeWatch::WaitForScan()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return !m_Wait.WaitForMs(lock, SCAN_PERIOD_MS, [this] { return m_Woken; });
}

void UsbTreeWatch::Wake()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Woken = true;
    m_Wait.NotifyAll();
}
