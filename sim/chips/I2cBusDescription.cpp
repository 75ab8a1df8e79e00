#include "I2cBusDescription.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "ExpanderChip.h"
#include "LedDriverChip.h"
#include "Lt86121exChip.h"
#include "Lt8668sxChip.h"
#include "Lt9611uxcChip.h"
#include "PagedRegisterChip.h"
#include "Path.h"

namespace I2cBusDescription
{
namespace
{
// Longest line read; longer ones are refused rather than cut.
constexpr size_t kMaxLine = 512;

using Factory_t = std::function<std::unique_ptr<CChipModel>(const Chip_t&, const ChipPlace_t&, std::string&)>;

struct Entry_t
{
    Model_t model;
    Factory_t make;
};

// A number 0..max written in decimal or as 0x followed by hexadecimal digits.
bool ParseNumber(const std::string& text, unsigned max, unsigned& value)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 8)
        return false;
    for (char c : digits)
    {
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c))
                  : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    }
    const unsigned long parsed = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
    if (parsed > max)
        return false;
    value = static_cast<unsigned>(parsed);
    return true;
}

bool OnlySettings(const Chip_t& chip, std::initializer_list<const char*> known, std::string& error)
{
    for (const auto& [name, value] : chip.settings)
    {
        bool found = false;
        for (const char* k : known)
            found = found || name == k;
        if (!found)
        {
            error = "model \"" + chip.model + "\" has no setting \"" + name + "\"";
            return false;
        }
    }
    return true;
}

std::unique_ptr<CChipModel> MakePaged(const Chip_t& chip, const ChipPlace_t&, std::string& error)
{
    if (!OnlySettings(chip, {"home"}, error))
        return nullptr;
    const auto home = chip.settings.find("home");
    unsigned page = 0;
    if (home == chip.settings.end() || !ParseNumber(home->second, 0xFF, page))
    {
        error = "model \"paged\" needs home=PAGE, a page number 0..0xff";
        return nullptr;
    }
    return std::make_unique<CPagedRegisterChip>(static_cast<uint8_t>(page));
}

// "MAJOR.MINOR", each 0..255 in decimal.
bool ParseVersion(const std::string& text, uint8_t& major, uint8_t& minor)
{
    const size_t dot = text.find('.');
    unsigned high = 0;
    unsigned low = 0;
    if (dot == std::string::npos || !ParseNumber(text.substr(0, dot), 0xFF, high) ||
        !ParseNumber(text.substr(dot + 1), 0xFF, low))
        return false;
    major = static_cast<uint8_t>(high);
    minor = static_cast<uint8_t>(low);
    return true;
}

// The versions a bridge chip's line names (each 1.0 unless given); false with `error` set when one
// is not MAJOR.MINOR.
bool ParseVersions(const Chip_t& chip, std::initializer_list<const char*> names, uint8_t (*versions)[2],
                   std::string& error)
{
    int i = 0;
    for (const char* name : names)
    {
        versions[i][0] = 1;
        versions[i][1] = 0;
        const auto found = chip.settings.find(name);
        if (found != chip.settings.end() && !ParseVersion(found->second, versions[i][0], versions[i][1]))
        {
            error = "model \"" + chip.model + "\" needs " + name + "=MAJOR.MINOR, each 0..255";
            return false;
        }
        ++i;
    }
    return true;
}

// The host path of a chip's flash file, its folder made.
std::string FlashFile(const ChipPlace_t& place)
{
    const std::string flash = QW::Path::Resolve(place.StateFile("flash"));
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(flash).parent_path(), ignored);
    return flash;
}

std::unique_ptr<CChipModel> MakeLt8668sx(const Chip_t& chip, const ChipPlace_t& place, std::string& error)
{
    uint8_t versions[2][2];
    if (!OnlySettings(chip, {"firmware", "osd", "source"}, error) ||
        !ParseVersions(chip, {"firmware", "osd"}, versions, error))
        return nullptr;
    const auto source = chip.settings.find("source");
    const std::string kind = source == chip.settings.end() ? "none" : source->second;
    if (kind != "none" && kind != "plugged" && kind != "1080p60")
    {
        error = "model \"lt8668sx\" needs source=none, plugged or 1080p60";
        return nullptr;
    }
    auto receiver = std::make_unique<CLt8668sxChip>(FlashFile(place), versions[0][0], versions[0][1],
                                                    versions[1][0], versions[1][1]);
    receiver->SetHdmiSource(kind != "none", kind == "1080p60");
    return receiver;
}

std::unique_ptr<CChipModel> MakeLt86121ex(const Chip_t& chip, const ChipPlace_t& place, std::string& error)
{
    uint8_t versions[1][2];
    if (!OnlySettings(chip, {"firmware"}, error) || !ParseVersions(chip, {"firmware"}, versions, error))
        return nullptr;
    return std::make_unique<CLt86121exChip>(FlashFile(place), versions[0][0], versions[0][1]);
}

template <class Chip>
std::unique_ptr<CChipModel> MakePlain(const Chip_t& chip, const ChipPlace_t&, std::string& error)
{
    if (!OnlySettings(chip, {}, error))
        return nullptr;
    return std::make_unique<Chip>();
}

std::unique_ptr<CChipModel> MakeLt9611uxc(const Chip_t& chip, const ChipPlace_t& place, std::string& error)
{
    if (!OnlySettings(chip, {}, error))
        return nullptr;
    return std::make_unique<CLt9611uxcChip>(place.StateFile("display-edid"));
}

// Every model a description may name. A new chip model is one more entry here.
const std::vector<Entry_t>& Entries()
{
    static const std::vector<Entry_t> entries = {
        {{"paged", "home=PAGE",
          "registers in 256 pages, 0xFF selects the page, 0xEE of the home page enters"},
         MakePaged},
        {{"lt8668sx", "[firmware=MAJOR.MINOR] [osd=MAJOR.MINOR] [source=none|plugged|1080p60]",
          "HDMI receiver bridge: chip id, versions (1.0 unless set), flash controller over its state file, "
          "the source on its HDMI connector (none unless set)"},
         MakeLt8668sx},
        {{"led", "", "RGB LED driver: 0x3F=0xFF resets, 0x00=0x40 enables, 0x16..0x1E PWM duty"},
         MakePlain<CLedDriverChip>},
        {{"nca9555", "", "16-bit I/O expander: inputs 0-1, outputs 2-3, polarity 4-5, configuration 6-7"},
         MakePlain<CExpanderChip>},
        {{"lt9611uxc", "",
          "MIPI-to-HDMI transmitter: chip id, CEC, packing, MIPI status; the display's EDID is the state "
          "file i2c-BUS-0xADDRESS.display-edid (none: the placeholder EDID)"},
         MakeLt9611uxc},
        {{"lt86121ex", "[firmware=MAJOR.MINOR]",
          "HDMI output stage: chip id, firmware version (1.0 unless set), command mailbox, flash controller "
          "over its state file"},
         MakeLt86121ex},
    };
    return entries;
}

// One line without its note; false with `error` set when it is not a chip line.
bool ParseLine(const std::string& body, Chip_t& chip, std::string& error)
{
    std::istringstream words(body);
    std::string address;
    words >> address >> chip.model;
    unsigned value = 0;
    if (!ParseNumber(address, 0xFF, value) || value < CI2cBusModel::FIRST_ADDRESS ||
        value > CI2cBusModel::LAST_ADDRESS)
    {
        error = "\"" + address + "\" is not a 7-bit chip address 0x08..0x77";
        return false;
    }
    chip.address = static_cast<uint8_t>(value);
    if (chip.model.empty())
    {
        error = "no model after the address";
        return false;
    }
    for (std::string setting; words >> setting;)
    {
        const size_t equals = setting.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == setting.size())
        {
            error = "\"" + setting + "\" is not a NAME=VALUE setting";
            return false;
        }
        if (!chip.settings.emplace(setting.substr(0, equals), setting.substr(equals + 1)).second)
        {
            error = "setting \"" + setting.substr(0, equals) + "\" given twice";
            return false;
        }
    }
    return true;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}
}  // namespace

const std::vector<Model_t>& Models()
{
    static const std::vector<Model_t> models = []
    {
        std::vector<Model_t> list;
        for (const Entry_t& entry : Entries())
            list.push_back(entry.model);
        return list;
    }();
    return models;
}

std::vector<Chip_t> Parse(const std::string& text, std::vector<std::string>& errors)
{
    std::vector<Chip_t> chips;
    std::istringstream lines(text);
    unsigned number = 0;
    for (std::string line; std::getline(lines, line);)
    {
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.size() > kMaxLine)
        {
            errors.push_back(where + "longer than " + std::to_string(kMaxLine) + " characters");
            continue;
        }
        if (line.find('\0') != std::string::npos)
        {
            errors.push_back(where + "holds a NUL byte");
            continue;
        }
        const size_t hash = line.find('#');
        const std::string body = Trimmed(line.substr(0, hash));
        if (body.empty())
            continue;
        Chip_t chip;
        if (hash != std::string::npos)
            chip.note = Trimmed(line.substr(hash + 1));
        std::string error;
        if (!ParseLine(body, chip, error))
        {
            errors.push_back(where + error);
            continue;
        }
        bool taken = false;
        for (const Chip_t& earlier : chips)
            taken = taken || earlier.address == chip.address;
        if (taken)
        {
            errors.push_back(where + "address " + CI2cBusModel::AddressText(chip.address) +
                             " is taken by an earlier line");
            continue;
        }
        chips.push_back(std::move(chip));
    }
    return chips;
}

std::string Format(int bus, const std::vector<Chip_t>& chips)
{
    std::string text = "# Simulated I2C bus " + std::to_string(bus) +
                       ": one chip a line, its 7-bit address, its model and the model's\n"
                       "# settings; \"#\" starts a note. An address without a line has no chip: "
                       "transfers to it fail.\n"
                       "# Models:\n";
    for (const Model_t& model : Models())
    {
        text += std::string("#   ") + model.name + (model.settings[0] != '\0' ? " " : "") + model.settings +
                ": " + model.what + "\n";
    }
    for (const Chip_t& chip : chips)
    {
        std::string line = CI2cBusModel::AddressText(chip.address) + " " + chip.model;
        for (const auto& [name, value] : chip.settings)
            line += " " + name + "=" + value;
        if (!chip.note.empty())
            line += "  # " + chip.note;
        text += line + "\n";
    }
    return text;
}

std::unique_ptr<CChipModel> MakeChip(const Chip_t& chip, const ChipPlace_t& place, std::string& error)
{
    for (const Entry_t& entry : Entries())
    {
        if (chip.model == entry.model.name)
            return entry.make(chip, place, error);
    }
    error = "unknown model \"" + chip.model + "\"";
    return nullptr;
}

std::unique_ptr<CI2cBusModel> MakeBus(int bus, const std::string& text, const std::string& stateFolder,
                                      std::vector<std::string>& errors)
{
    auto model = std::make_unique<CI2cBusModel>(bus);
    for (const Chip_t& chip : Parse(text, errors))
    {
        ChipPlace_t place;
        place.bus = bus;
        place.address = chip.address;
        place.stateFolder = stateFolder;
        std::string error;
        std::unique_ptr<CChipModel> made = MakeChip(chip, place, error);
        if (made == nullptr)
            errors.push_back("chip " + CI2cBusModel::AddressText(chip.address) + ": " + error);
        else
            model->Attach(chip.address, std::move(made));
    }
    return model;
}
}  // namespace I2cBusDescription
