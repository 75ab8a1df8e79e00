#pragma once

#include <cstdint>

// The basic types of the video IP drivers and the register hooks they reach the hardware through.
// The program that links the drivers defines the hooks (the server routes them to its FPGA register
// window); the drivers never touch memory themselves.
typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uintptr_t UINTPTR;

extern "C"
{
    // One 32-bit register at a physical address.
    u32 Xil_In32(UINTPTR address);
    void Xil_Out32(UINTPTR address, u32 value);
    // One 32-bit register by offset in the FPGA register window.
    u32 Xil_In32WithOffset(u32 offset);
    void Xil_Out32WithOffset(u32 offset, u32 value);
}
