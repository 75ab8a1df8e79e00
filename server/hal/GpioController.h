#pragma once

#include <cstdint>
#include <string>

#include <log4cpp/Category.hh>

// The board's general-purpose pins through the sysfs GPIO interface: turns a board pin (type and
// number) into its sysfs number, exports it on first use, sets its direction and edge, and writes
// or reads its level. It keeps no pin state (the sysfs files are the state), so several instances
// work side by side; the owners of a pin serialise their own calls for it.
class GpioController
{
public:
    static constexpr unsigned ZYNQMP_GPIO_BASE = 334;
    static constexpr unsigned ZYNQMP_MIO_NUM = 78;
    static constexpr unsigned ZYNQMP_EMIO_NUM = 96;
    static constexpr const char* GPIO_SYSFS_ROOT_PATH = "/sys/class/gpio";
    static constexpr const char* GPIO_EXPORT_FILE_PATH = "/sys/class/gpio/export";
    // The highest sysfs number of the controller's lines.
    static constexpr unsigned GPIO_MAX_NUM = ZYNQMP_GPIO_BASE + ZYNQMP_MIO_NUM + ZYNQMP_EMIO_NUM;

    // Each enumeration holds any int; the operations say what a value outside its list means.
    //
    // Any value other than EMIO counts as MIO.
    enum GpioPinType_e : int
    {
        GPIO_PIN_TYPE_MIO = 1,
        GPIO_PIN_TYPE_EMIO = 2,
    };
    // Any value other than input means output.
    enum GpioDirectionType_e : int
    {
        GPIO_DIRECTION_OUT = 1,
        GPIO_DIRECTION_IN = 2,
    };
    // Any other value writes "none".
    enum GpioPinEdgeType_e : int
    {
        GPIO_EDGE_NONE = 1,
        GPIO_EDGE_RISING = 2,
        GPIO_EDGE_FALLING = 3,
        GPIO_EDGE_BOTH = 4,
    };

    GpioController();

    // Each returns 0 on success and -1 on failure; sysfs file errors are not reported.
    //
    // Stores the sysfs number (also when it is refused); a number above GPIO_MAX_NUM fails.
    int GetGpioNum(unsigned pin, GpioPinType_e type, unsigned& number);
    int ExportGpio(unsigned number);
    // Writes the direction only when the direction file does not already hold it.
    int SetDirection(unsigned number, GpioDirectionType_e direction);
    int SetGpioEdge(unsigned number, GpioPinEdgeType_e edge);
    // Makes the pin an output and writes its level.
    int SetValue(unsigned pin, GpioPinType_e type, bool level);
    // Makes the pin an input and reads its level; -1 when the value file holds no number.
    int GetValue(unsigned pin, GpioPinType_e type, bool& level);

    // "/sys/class/gpio/gpio<number>": the GPIO's folder.
    static std::string GpioFolder(unsigned number);

private:
    // The number of a pin that SetValue and GetValue may use, exported when it is not yet.
    bool PreparePin(unsigned pin, GpioPinType_e type, const char* use, unsigned& number);

    log4cpp::Category& m_Log;
};
