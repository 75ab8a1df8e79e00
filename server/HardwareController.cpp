#include "HardwareController.h"

HardwareController::HardwareController() : m_Log(log4cpp::Category::getInstance("kvz.HardwareController")) {}
