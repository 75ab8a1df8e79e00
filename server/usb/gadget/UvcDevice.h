#pragma once

#include "StandInFunctionSet.h"

class GadgetController;

// Stand-in of the UVC camera function set.
class UvcDevice : public StandInFunctionSet
{
public:
    explicit UvcDevice(GadgetController&) : StandInFunctionSet("kvz.usbuvcdevice", "UvcDevice") {}
};
