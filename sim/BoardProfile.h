#pragma once

#include <map>
#include <string>

// What tells one simulated unit from another: its mode and the identity that goes with it. Two
// units made from the two profiles can run side by side without sharing an address, a MAC
// address or a serial number.
struct BoardProfile
{
    std::string mode;       // "encoder" or "decoder"
    std::string named;      // the mode as messages name it, with its article: "an encoder"
    unsigned unitMode = 0;  // the saved unitMode: 2 for the encoder, 1 for the decoder
    std::string image;      // the FPGA image system.bit points at
    std::string unitSerial;
    std::string boardSerial;
    std::string macs[3];       // eth0 to eth2
    std::string addresses[3];  // eth0 to eth2
    bool dante = false;        // the board carries the Dante module (feature 3)

    // False for a mode other than "encoder" or "decoder".
    static bool ForMode(const std::string& mode, BoardProfile& profile);

    // The @NAME@ placeholders of the board's template files and their values for this unit;
    // root is the absolute board root (the log file's path names it).
    std::map<std::string, std::string> Substitutions(const std::string& root) const;
};
