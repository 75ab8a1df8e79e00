#include "UsbDeviceOid.h"

#include "Str.h"
#include "UsbDeviceIdentity.h"

std::string GetOidFromBusid(const std::string& busid)
{
    std::string oid = "." + busid;
    const size_t dash = oid.find('-');
    if (dash != std::string::npos)
    {
        oid[dash] = '.';
    }
    return oid;
}

std::string GetBusidFromOid(const std::string& oid)
{
    if (oid.size() < 2 || oid[0] != '.')
    {
        return {};
    }
    std::string busid = oid.substr(1);
    const size_t dot = busid.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == busid.size())
    {
        return {};
    }
    busid[dot] = '-';
    return busid;
}

ZEL::CParam UsbDeviceRow(const UsbDeviceInfo_t& info, const std::string& manufacturer,
                         const std::string& product)
{
    ZEL::CParam row(ZEL::CParam::PT_OBJECT);
    row["usbdeviceConnect"] = ZEL::CParam("1");
    row["usbdevicePort"] = ZEL::CParam(QW::Str::ToStr(GetUsbDevicePort(info.busId)));
    row["usbdeviceType"] = ZEL::CParam(QW::Str::ToStr(int(info.type)));
    row["usbdeviceVendorId"] = ZEL::CParam(QW::Str::ToStr(unsigned(info.id.vendorId)));
    row["usbdeviceProductId"] = ZEL::CParam(QW::Str::ToStr(unsigned(info.id.productId)));
    row["usbdeviceBusId"] = ZEL::CParam(info.busId);
    row["usbdeviceManufacturer"] = ZEL::CParam(manufacturer);
    row["usbdeviceProduct"] = ZEL::CParam(product);
    return row;
}
