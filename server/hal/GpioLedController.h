#pragma once

#include "GpioController.h"

// The green and the amber front-panel LEDs on two MIO pins.
class GpioLedController
{
public:
    static constexpr unsigned LED_GREEN_MIO_NUM = 3;
    static constexpr unsigned LED_AMBER_MIO_NUM = 4;

    explicit GpioLedController(GpioController& gpio);

    // The result of GpioController::SetValue.
    int TurnGreenLedOnOff(bool on);
    int TurnAmberLedOnOff(bool on);

private:
    GpioController& m_Gpio;
};
