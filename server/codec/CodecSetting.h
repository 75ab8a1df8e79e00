#pragma once

// Records a service setting: stores the value and marks the configuration changed when it differs
// from the one held, so that a commit applies only what has changed.
template <class T>
void RecordSetting(T& member, T value, bool& changed)
{
    if (member != value)
    {
        member = value;
        changed = true;
    }
}
