#pragma once

// Files of a test's private board root (the root a QW::Path::CScopedRoot set).

#include "Path.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace BoardFiles
{
// Writes the file at its board path, making the folders it needs.
inline bool Put(const std::string& boardPath, const std::string& text)
{
    const std::filesystem::path path = QW::Path::Resolve(boardPath);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// Copies a board tree of tests/fixtures/device/ into the root.
inline bool CopyFixture(const std::string& name)
{
    std::error_code ec;
    std::filesystem::copy(
        std::string(KORVALEN_SOURCE_DIR) + "/tests/fixtures/device/" + name, QW::Path::Root(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}
}  // namespace BoardFiles
