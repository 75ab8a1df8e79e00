#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace Nmos
{
// The library's own log file, apart from the server's log: one time-stamped line per entry,
// appended. The file is opened under the board root; while it cannot be (its folder missing),
// entries are dropped and that is said once in the server's log. Once the file passes MAX_BYTES it
// moves to "<file>.1" (replacing the previous one) and a new file starts, so the log never fills
// the unit's storage. Any thread may write.
class NmosLog
{
public:
    static constexpr const char* LOG_FILE = "/var/log/server/nmos.log";
    static constexpr uint64_t MAX_BYTES = 10u << 20;

    explicit NmosLog(const std::string& boardPath = LOG_FILE, uint64_t maxBytes = MAX_BYTES);
    ~NmosLog();
    NmosLog(const NmosLog&) = delete;
    NmosLog& operator=(const NmosLog&) = delete;

    // A text from elsewhere as a log line may show it: escaped as the framework escapes texts in
    // its log (ZEL::LogText), cut after PRINTABLE_MAX bytes (a peer decides how long what it
    // sends is).
    static constexpr size_t PRINTABLE_MAX = 256;
    static std::string Printable(const std::string& text);

    // level: "INFO", "WARN", ...; text: one line (line breaks in it become blanks).
    void Write(const char* level, const std::string& text);

private:
    bool OpenLocked();
    void RollLocked();

    const std::string m_Path;  // resolved under the root
    const uint64_t m_MaxBytes;
    std::mutex m_Mutex;  // guards the descriptor and the size
    int m_Fd = -1;
    uint64_t m_Size = 0;
    bool m_Warned = false;
};
}  // namespace Nmos
