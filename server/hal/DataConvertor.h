#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Turns the bridge-chip vendor's files into the binary images the chips' flash drivers program:
// Intel HEX firmware (16-bit addresses) and the hex-text OSD data files. Paths are board paths.
// Messages go to standard output. The binary file is made new every time: whatever stood at its
// path is removed, and a link there is never followed (LtCommon::CreateNewFile).
class DataConvertor
{
public:
    // Text or HEX files larger than this are refused: no image of a bridge chip comes near it.
    static constexpr long MAX_INPUT_SIZE = 16L << 20;
    // The most a HEX file with 16-bit addresses can place: the last address plus a full record.
    static constexpr size_t MAX_HEX_IMAGE = 0x10000 + 0xFF;

    DataConvertor() {}
    ~DataConvertor() {}

    // Hex text ("0x12, 0xab ...") to bytes: returns the number of bytes written, or -1. The text's
    // end always adds one 0x00 byte, which dropLast leaves out.
    int TxtToBin(std::string textPath, std::string binPath, bool dropLast) const;
    // Intel HEX to a binary image filled with 0xFF where no record places data: returns the
    // image's size, -1 when a file cannot be used or a record is malformed (a wrong checksum, a
    // character that is not a hex digit, a record that runs past the text, a record other than
    // data before the end record), -2 when the end record ":00000001" is missing.
    int HexToBin(std::string hexPath, std::string binPath) const;
    // Two hex digits (either case) to a byte; false, and *out unchanged, for null or a non-digit.
    bool CharToByte(const char* twoChars, uint8_t* out) const;
};
