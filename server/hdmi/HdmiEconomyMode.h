#pragma once

#include "FormatTypes.h"

// The first step of an HDMI component's commit. A changed economy-mode setting is applied first
// (`enter` or `leave` is called): entering ends the commit with nothing left pending, leaving
// goes on with the commit whatever was pending. With the setting unchanged the commit goes on only
// when something is pending. True when the commit goes on; `dirty` is then cleared.
namespace HdmiEconomyMode
{
template <class Apply>
bool BeginCommit(Enable_e setting, Enable_e& applied, bool& dirty, Apply apply)
{
    if (setting != applied)
    {
        applied = setting;
        apply(applied);
        if (applied == ENABLE_ON)
        {
            dirty = false;
            return false;
        }
    }
    else if (!dirty)
    {
        return false;
    }
    dirty = false;
    return true;
}
}  // namespace HdmiEconomyMode
