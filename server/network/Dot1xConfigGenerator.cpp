#include "Dot1xConfigGenerator.h"

#include "CFs.h"

#include <initializer_list>

namespace
{
constexpr unsigned CONFIG_FILE_MODE = 0600;

void AddValue(std::string& text, const char* key, const std::string& value)
{
    text += "    ";
    text += key;
    text += "=\"";
    text += Dot1xConfigGenerator::EscapeConfigValue(value);
    text += "\"\n";
}

void AddValueIfSet(std::string& text, const char* key, const std::string& value)
{
    if (!value.empty())
    {
        AddValue(text, key, value);
    }
}
}  // namespace

std::string Dot1xConfigGenerator::EscapeConfigValue(const std::string& value)
{
    std::string escaped;
    escaped.reserve(value.size());
    for (const char c : value)
    {
        if (c == '"' || c == '\\')
        {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

std::string Dot1xConfigGenerator::ConfigText(const std::string& identity, const std::string& password,
                                             const std::string& caCert, const std::string& clientCert,
                                             const std::string& privateKey,
                                             const std::string& privateKeyPassword, EapType eapType)
{
    // A line break would end the value's line and let the rest pose as settings of its own.
    for (const std::string* value : {&identity, &password, &caCert, &clientCert, &privateKey, &privateKeyPassword})
    {
        if (value->find_first_of("\r\n") != std::string::npos)
        {
            return "";
        }
    }

    std::string text = "network={\n    key_mgmt=IEEE8021X\n";
    AddValueIfSet(text, "ca_cert", caCert);
    AddValueIfSet(text, "identity", identity);
    switch (eapType)
    {
    case EAP_TYPE_TLS:
        text += "    eap=TLS\n";
        AddValueIfSet(text, "client_cert", clientCert);
        AddValueIfSet(text, "private_key", privateKey);
        AddValueIfSet(text, "private_key_passwd", privateKeyPassword);
        AddValue(text, "phase2", "");
        break;
    case EAP_TYPE_TTLS:
        text += "    eap=TTLS\n";
        AddValueIfSet(text, "password", password);
        AddValue(text, "phase2", "auth=PAP");
        break;
    case EAP_TYPE_PEAP:
        text += "    eap=PEAP\n";
        AddValueIfSet(text, "password", password);
        AddValue(text, "phase2", "auth=MSCHAPV2");
        break;
    default:
        text += "    # ERROR: Unsupported EAP type (" + std::to_string(static_cast<int>(eapType)) + ")\n";
        break;
    }
    text += "}\n";
    return text;
}

bool Dot1xConfigGenerator::GenerateDotx1Config(const std::string& path, const std::string& identity,
                                               const std::string& password, const std::string& caCert,
                                               const std::string& clientCert, const std::string& privateKey,
                                               const std::string& privateKeyPassword, EapType eapType)
{
    const std::string text =
        ConfigText(identity, password, caCert, clientCert, privateKey, privateKeyPassword, eapType);
    // The file holds the EAP password: written to a private temporary file and renamed into place,
    // so no link planted at the path redirects it and no reader sees a part.
    return !text.empty() && QW::CFs::ReplaceFile(path, text, CONFIG_FILE_MODE);
}
