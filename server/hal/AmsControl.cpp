#include "AmsControl.h"

#include "Str.h"

AmsControl::AmsControl(const std::string& path)
    : m_File(path, 0, 1, false), m_Log(log4cpp::Category::getInstance("korvalen.amscontrol"))
{
    m_Log.info("AmsControl init...");
    if (!m_File.IsValid())
    {
        m_Log.error("%s() open %s failed", "AmsControl", path.c_str());
    }
}

AmsControl::~AmsControl()
{
    m_File.Close();
}

double AmsControl::GetTempValue()
{
    if (!m_File.IsValid() || !m_File.SeekToStart())
    {
        return 0;
    }
    const uint64_t size = m_File.GetSize();
    if (size > MAX_FILE_SIZE)
    {
        return 0;
    }
    // A sysfs attribute reports a page as its size whatever it holds; read up to that.
    std::string text(size == 0 ? MAX_FILE_SIZE : size, '\0');
    const int64_t got = m_File.Read(text.data(), text.size());
    if (got <= 0)
    {
        return 0;
    }
    text.resize(static_cast<size_t>(got));
    double raw = 0;
    if (!QW::Str::FromStr(text, raw))
    {
        return 0;
    }
    // The sensor's transfer function.
    return raw * 509.314 / 65536.0 - 280.23;
}
