#pragma once

#include "DanteHeader.h"

#include <cstddef>
#include <memory>
#include <string>

namespace Dante
{
// The Dante side's period signal: a named semaphore it posts once per period (subheader kind 1),
// or none, in which case waiting means a 1 ms sleep. Results are error numbers, 0 meaning success.
class Timing
{
public:
    Timing();
    ~Timing();
    Timing(const Timing&) = delete;
    Timing& operator=(const Timing&) = delete;

    // `available` bytes of the segment lie from the subheader on: the semaphore's name is read
    // only inside them and must end there (EINVAL otherwise).
    int open(const timing_object_subheader* subheader, bool globalNamespace, size_t available);
    void close();
    // Kind 1: waits for a post until one second of the realtime clock has passed (ETIMEDOUT then).
    int wait();
    static std::string getErrorMessage(int code);

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};
}  // namespace Dante
