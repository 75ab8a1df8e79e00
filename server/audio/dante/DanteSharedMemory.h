#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace Dante
{
// One named POSIX shared-memory segment of the Dante module, mapped whole, readable and writable.
// Results are error numbers (errno values), 0 meaning success.
class SharedMemory
{
public:
    static constexpr size_t MAX_NAME_LENGTH = 31;

    SharedMemory();
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Opens the existing segment (never creates it) and maps it. EINVAL for an empty name or one
    // longer than MAX_NAME_LENGTH, EALREADY while mapped, EAGAIN for a segment of size 0.
    int connect(const std::string& name, bool globalNamespace);
    void disconnect();
    // The mapped address, null when not mapped.
    void* get() const;
    // The mapped length in bytes, 0 when not mapped.
    size_t size() const;

    // Writes "ERROR is <code>" to standard error, then gives the system's text of the code ("" for 0).
    static std::string getErrorMessage(int code);
    // The system's text of the code ("" for 0), writing nothing.
    static std::string errorText(int code);

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};
}  // namespace Dante
