// The RS-232 tunnel's readers of outside texts: the named and raw commands clients send (as text, or
// as hexadecimal pairs) and the ssh start script whose serial client port assignment is rewritten.
//
// Input: a command text, then a script; the first octet of the script part also gives the port.

#include "FuzzSupport.h"
#include "SerialController.h"

#include <cctype>

namespace
{
bool IsHexPair(const std::string& text, size_t i)
{
    return std::isxdigit(static_cast<unsigned char>(text[i])) &&
           std::isxdigit(static_cast<unsigned char>(text[i + 1]));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (FuzzSupport::QuietLogs(), true);
    (void)quiet;
    const auto parts = FuzzSupport::Parts(data, size, 2);
    const std::string& command = parts[0];

    FUZZ_CHECK(SerialController::CommandBytes(command, ENABLE_OFF) == command);
    const std::string bytes = SerialController::CommandBytes(command, ENABLE_ON);
    if (command.empty() || command.size() % 2 != 0)
    {
        FUZZ_CHECK(bytes.empty());
    }
    else
    {
        FUZZ_CHECK(bytes.size() == command.size() / 2);
        for (size_t i = 0; i < command.size(); i += 2)
        {
            if (IsHexPair(command, i))
            {
                FUZZ_CHECK(static_cast<unsigned char>(bytes[i / 2]) ==
                           std::stoul(command.substr(i, 2), nullptr, 16));
            }
        }
    }

    if (parts.size() > 1)
    {
        const std::string& script = parts[1];
        const uint32_t port = script.empty() ? 0 : 60000u + static_cast<uint8_t>(script[0]);
        const std::string rewritten = SerialController::WithSerialClientPort(script, port);
        // Rewriting again changes nothing, and a script without the assignment stays as it was.
        FUZZ_CHECK(SerialController::WithSerialClientPort(rewritten, port) == rewritten);
        if (script.find("SERIAL_CLIENT_PORT=") == std::string::npos)
        {
            FUZZ_CHECK(rewritten == script);
        }
    }
    return 0;
}
