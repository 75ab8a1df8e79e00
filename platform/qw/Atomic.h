#pragma once

#include <atomic>

namespace QW
{
// Atomic integers shared between threads.
template <class T>
using Atomic = std::atomic<T>;
}  // namespace QW
