#pragma once

#include <cstdint>
#include <string>

// Writes the one network block that wpa_supplicant reads for wired 802.1X: IEEE 802.1X key
// management and one EAP method. Stateless; the whole text is built first, then the file replaced.
class Dot1xConfigGenerator
{
public:
    // Any 32-bit value may arrive from the data model, so the type is fixed.
    enum EapType : int32_t
    {
        EAP_TYPE_PEAP = 1,  // inner MSCHAPV2
        EAP_TYPE_TLS = 2,   // client certificate, no inner method
        EAP_TYPE_TTLS = 3,  // inner PAP
    };

    // Replaces `path` (a board path) with the block, readable and writable by its owner only. False,
    // and the earlier file untouched, when a value holds a line break or the file cannot be written.
    // Any other type is written with an error comment in place of the method and still succeeds.
    static bool GenerateDotx1Config(const std::string& path, const std::string& identity,
                                    const std::string& password, const std::string& caCert,
                                    const std::string& clientCert, const std::string& privateKey,
                                    const std::string& privateKeyPassword, EapType eapType);

    // The block's text, or "" when a value holds a line break.
    static std::string ConfigText(const std::string& identity, const std::string& password,
                                  const std::string& caCert, const std::string& clientCert,
                                  const std::string& privateKey, const std::string& privateKeyPassword,
                                  EapType eapType);

    // A backslash before every double quote and every backslash; other bytes unchanged.
    static std::string EscapeConfigValue(const std::string& value);
};
