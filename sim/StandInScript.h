#pragma once

#include <string>

#include "BoardContents.h"

// The text of a stand-in program: a /bin/sh script that appends its call to the board's command
// log (its board path, then each argument quoted for sh, on one line) and then acts as its kind
// says. It finds the board root from the path it was started by, so a root can be moved; started
// by any other path it refuses to run. Arguments are only ever quoted, never evaluated.
std::string StandInScript(const BoardContents::StandIn& standIn);
