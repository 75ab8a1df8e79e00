#pragma once

// The stack's logger: printf-style lines with a verbosity from 0 to 7, written to the log4cpp
// category "ptpstack" when their level is at most the level set. 0 fatal, 1 alert, 2 error,
// 3 warning, 4 information, 5 to 7 ever more detailed debugging. One trailing newline is dropped
// (log4cpp ends every line itself).
void ptp_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Levels 0 to 7 are taken as they are, any other becomes 2 (errors only, the level before any is
// set). Returns the level now in force.
int ptp_set_log_level(int level);
int ptp_get_log_level();
