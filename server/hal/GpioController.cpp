#include "GpioController.h"

#include <cstdlib>
#include <string>

#include "CDirectory.h"
#include "CFile.h"

namespace
{
// QW::CFile modes: existing file read only, read and write, write only.
constexpr int kReadOnly = 0;
constexpr int kReadWrite = 1;
constexpr int kWriteOnly = 2;

void WriteText(const std::string& path, int mode, const std::string& text)
{
    QW::CFile file(path, mode, 1, true);
    file.Write(text.data(), text.size());
}
}  // namespace

GpioController::GpioController() : m_Log(log4cpp::Category::getInstance("kvz.gpiocontroller")) {}

std::string GpioController::GpioFolder(unsigned number)
{
    return std::string(GPIO_SYSFS_ROOT_PATH) + "/gpio" + std::to_string(number);
}

int GpioController::GetGpioNum(unsigned pin, GpioPinType_e type, unsigned& number)
{
    const unsigned long long base =
        type == GPIO_PIN_TYPE_EMIO ? ZYNQMP_GPIO_BASE + ZYNQMP_MIO_NUM : ZYNQMP_GPIO_BASE;
    // Summed wide, so a huge pin number cannot wrap round to a valid line.
    const unsigned long long sum = base + pin;
    number = static_cast<unsigned>(sum);
    if (sum > GPIO_MAX_NUM)
    {
        m_Log.error("Get GPIO num failed, gpio num %llu is greater than the max num", sum);
        return -1;
    }
    return 0;
}

int GpioController::ExportGpio(unsigned number)
{
    WriteText(GPIO_EXPORT_FILE_PATH, kWriteOnly, std::to_string(number));
    return 0;
}

int GpioController::SetDirection(unsigned number, GpioDirectionType_e direction)
{
    const std::string text = direction == GPIO_DIRECTION_IN ? "in" : "out";
    QW::CFile file(GpioFolder(number) + "/direction", kReadWrite, 1, true);
    if (file.IsValid())
    {
        std::string content;
        char chunk[64];
        for (int64_t got; (got = file.Read(chunk, sizeof chunk)) > 0;)
        {
            content.append(chunk, static_cast<size_t>(got));
            if (content.size() > 4096)
                break;
        }
        if (content.find(text) != std::string::npos)
            return 0;
    }
    file.Write(text.data(), text.size());
    return 0;
}

int GpioController::SetGpioEdge(unsigned number, GpioPinEdgeType_e edge)
{
    const char* word = "none";
    switch (edge)
    {
    case GPIO_EDGE_RISING:
        word = "rising";
        break;
    case GPIO_EDGE_FALLING:
        word = "falling";
        break;
    case GPIO_EDGE_BOTH:
        word = "both";
        break;
    default:
        break;
    }
    WriteText(GpioFolder(number) + "/edge", kWriteOnly, word);
    return 0;
}

bool GpioController::PreparePin(unsigned pin, GpioPinType_e type, const char* use, unsigned& number)
{
    if (GetGpioNum(pin, type, number) != 0)
    {
        m_Log.error("Get GPIO num failed");
        return false;
    }
    QW::CDirectory folder;
    if (!folder.Open(GpioFolder(number)))
    {
        m_Log.debug("Export gpio %u before %s", number, use);
        ExportGpio(number);
    }
    return true;
}

int GpioController::SetValue(unsigned pin, GpioPinType_e type, bool level)
{
    unsigned number = 0;
    if (!PreparePin(pin, type, "set", number))
        return -1;
    SetDirection(number, GPIO_DIRECTION_OUT);
    WriteText(GpioFolder(number) + "/value", kWriteOnly, level ? "1" : "0");
    return 0;
}

int GpioController::GetValue(unsigned pin, GpioPinType_e type, bool& level)
{
    unsigned number = 0;
    if (!PreparePin(pin, type, "get", number))
        return -1;
    SetDirection(number, GPIO_DIRECTION_IN);
    QW::CFile file(GpioFolder(number) + "/value", kReadOnly, 0, true);
    char text[2] = {};
    if (file.Read(text, 1) != 1 || text[0] < '0' || text[0] > '9')
        return -1;
    level = std::atoi(text) != 0;
    return 0;
}
