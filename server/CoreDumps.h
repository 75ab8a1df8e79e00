#pragma once

#include <string>

// The folder where the kernel leaves the server's core dumps.
inline constexpr const char* CORE_DUMP_FOLDER = "/mnt/media/.coredump/";

// Keeps only the newest core dump of the folder: the one whose name carries the largest number
// between its last "-" and its last "." (the whole name when it has neither; a name without a
// number counts as 0). Of several with the same number the one listed last stays. A folder that
// cannot be opened is skipped without a word; failed deletions are ignored.
void PruneCoreDumps(const std::string& folder = CORE_DUMP_FOLDER);
