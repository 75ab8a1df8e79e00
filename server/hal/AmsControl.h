#pragma once

#include "CFile.h"

#include <log4cpp/Category.hh>

#include <string>

// The processor's on-chip temperature sensor, read through its IIO sysfs file.
class AmsControl
{
public:
    // Larger files are not a sensor's value.
    static constexpr uint64_t MAX_FILE_SIZE = 4096;

    explicit AmsControl(const std::string& path);
    ~AmsControl();
    AmsControl(const AmsControl&) = delete;
    AmsControl& operator=(const AmsControl&) = delete;

    // The die temperature in degrees Celsius; 0 when the file is missing, too large, unreadable or
    // holds no number.
    double GetTempValue();

private:
    QW::CFile m_File;
    log4cpp::Category& m_Log;
};
