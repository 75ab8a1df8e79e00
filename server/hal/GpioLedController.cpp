#include "GpioLedController.h"

GpioLedController::GpioLedController(GpioController& gpio) : m_Gpio(gpio) {}

int GpioLedController::TurnGreenLedOnOff(bool on)
{
    return m_Gpio.SetValue(LED_GREEN_MIO_NUM, GpioController::GPIO_PIN_TYPE_MIO, on);
}

int GpioLedController::TurnAmberLedOnOff(bool on)
{
    return m_Gpio.SetValue(LED_AMBER_MIO_NUM, GpioController::GPIO_PIN_TYPE_MIO, on);
}
