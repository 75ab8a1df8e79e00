#pragma once

#include "UsbDeviceInfo_t.h"

#include "CParam.h"

#include <string>

// The row instance of a USB device in the list "UsbDevice": "." and the bus id with the "-" after
// the bus number made a ".", so 1-1.2 is the row .1.1.2 and 10-1.2 the row .10.1.2.
std::string GetOidFromBusid(const std::string& busid);
// The bus id back from a row instance: the leading "." dropped and the "." after the first number
// made a "-"; empty for an instance of fewer than two numbers.
std::string GetBusidFromOid(const std::string& oid);
// The columns of a device's row in "UsbDevice", as the exporter and the importer both insert it:
// selected, with its port, type, ids, bus id and string descriptors.
ZEL::CParam UsbDeviceRow(const UsbDeviceInfo_t& info, const std::string& manufacturer,
                         const std::string& product);
