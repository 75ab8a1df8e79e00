#pragma once

// The npm packages that tests run as peers. scripts/setup installs them once for the whole machine,
// like the Debian packages, so every checkout and every build of it finds them.

#include <string>
#include <vector>

namespace TestSupport
{
// Where scripts/setup installs them (its npm_prefix, with node_modules).
inline const std::string kNpmModules = "/usr/local/lib/korvalen/npm/node_modules";

// The command that reads each SDP file with sdp-transform and prints what it parsed: a JSON array
// of one document per file.
inline std::vector<std::string> SdpTransformRead(const std::vector<std::string>& files)
{
    std::vector<std::string> argv = {"env", "NODE_PATH=" + kNpmModules, "node",
                                      std::string(KORVALEN_SOURCE_DIR) + "/tests/support/sdp-transform-read.js"};
    argv.insert(argv.end(), files.begin(), files.end());
    return argv;
}
}  // namespace TestSupport
