#pragma once

#include "Path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

// A test with a private, empty board root and helpers that put and read whole files at board paths.
class BoardTest : public ::testing::Test
{
protected:
    void Put(const std::string& boardPath, const std::string& bytes)
    {
        std::ofstream(m_Root(boardPath), std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string Get(const std::string& boardPath)
    {
        std::ifstream in(m_Root(boardPath), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    QW::Path::CScopedRoot m_Root;
};
