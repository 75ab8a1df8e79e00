#pragma once

#include "StandInFunctionSet.h"

class GadgetController;

// Stand-in of the UAC audio function set.
class UacDevice : public StandInFunctionSet
{
public:
    explicit UacDevice(GadgetController&) : StandInFunctionSet("kvz.uacDevice", "UacDevice") {}
};
