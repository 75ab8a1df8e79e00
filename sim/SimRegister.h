#pragma once

#include <cstdint>
#include <string>

// A word of the FPGA register window of a board root that korvalen-sim made, read or written in
// the root's physical memory file: a server running on the root maps that file, so it sees a
// written word at once (a register the hardware changed).
namespace SimRegister
{
constexpr uint64_t WINDOW_BASE = 0x80000000;
constexpr uint64_t WINDOW_SIZE = 0x20000000;

// "0x90074" or "590964": true for a word offset (a multiple of 4) inside the window.
bool ParseOffset(const std::string& text, uint32_t& offset);
// "0x1" or "1": true for a 32-bit value.
bool ParseValue(const std::string& text, uint32_t& value);

// The root's memory file, open for reading and writing; -1 with `error` saying why when the root
// was not made by korvalen-sim or its memory file cannot be used.
int OpenMemFile(const std::string& root, std::string& error);

// False, with `error` saying why, when the root was not made by korvalen-sim or its memory file
// cannot be used.
bool Read(const std::string& root, uint32_t offset, uint32_t& value, std::string& error);
bool Write(const std::string& root, uint32_t offset, uint32_t value, std::string& error);
}  // namespace SimRegister
