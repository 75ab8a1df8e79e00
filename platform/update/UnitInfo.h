#pragma once

// The unit information file of the update library: JSON whose "Unit" member carries the unit's own
// identity ("ProductID"). A board path: readers hand it to functions that resolve it under the
// board root.
inline constexpr char UNIT_INFO_FILE[] = "/rfs/active/etc/unitinfo.json";
