#include "UsbDeviceOid.h"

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
