#pragma once

// Adds ("add <busid>") or removes ("del <busid>") a bus id of usbip-host's match list, so the
// driver takes or leaves the device. 0 or -1.
int modify_match_busid(const char* busid, int add);
