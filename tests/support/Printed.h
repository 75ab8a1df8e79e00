#pragma once

#include <gtest/gtest.h>

#include <string>

namespace TestSupport
{
// Runs a call and gives what it printed on standard output.
template <class Call>
std::string Printed(Call&& call)
{
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}
}  // namespace TestSupport
