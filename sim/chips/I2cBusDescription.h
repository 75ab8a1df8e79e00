#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChipModel.h"
#include "I2cBusModel.h"

// The text that describes the chips of one simulated I2C bus, as korvalen-sim writes it at the
// bus's device path ("<root>/dev/i2c-0", "-1") and korvalen-server reads it back:
//
//   # comment lines and "# notes" behind a chip
//   0x43 paged home=0xe0   # HDMI receiver bridge
//   0x35 led
//
// One chip a line: its 7-bit address (0x08..0x77, hexadecimal with 0x or decimal), its model and
// the model's settings as NAME=VALUE. A bus without a line for an address has no chip there.
namespace I2cBusDescription
{
struct Chip_t
{
    uint8_t address = 0;
    std::string model;
    std::map<std::string, std::string> settings;
    std::string note;
};

// The models a line may name, each with the settings it takes.
struct Model_t
{
    const char* name;
    const char* settings;  // for messages: "home=PAGE", or "" for none
    const char* what;
};
const std::vector<Model_t>& Models();

// Reads a description. Every line in error is left out and named in `errors` ("line N: why");
// the good lines are kept.
std::vector<Chip_t> Parse(const std::string& text, std::vector<std::string>& errors);
// The text of a bus's description.
std::string Format(int bus, const std::vector<Chip_t>& chips);

// The model of one line; null with `error` set when its model or settings are unknown or bad.
std::unique_ptr<CChipModel> MakeChip(const Chip_t& chip, const ChipPlace_t& place, std::string& error);
// Builds the bus of a description: every good chip attached, every bad one named in `errors`.
std::unique_ptr<CI2cBusModel> MakeBus(int bus, const std::string& text, const std::string& stateFolder,
                                      std::vector<std::string>& errors);
}  // namespace I2cBusDescription
