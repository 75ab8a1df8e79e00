#pragma once

#include <array>
#include <string>

namespace ZEL
{
// The bearer token of the management API, kept in a file only its owner may read. A missing or
// empty file gets a new token of 32 random bytes (64 hex digits), written with mode 0600.
class CApiToken
{
public:
    // path: the token file as the board names it (resolved under the root where it is used).
    explicit CApiToken(const std::string& path);

    // Reads the token, creating the file (and its folder, mode 0700) when needed. False, logged,
    // when no token could be read or made; every check then fails.
    bool Load();

    bool IsLoaded() const { return !m_Token.empty(); }

    // True when presented equals the token. Takes the same time whatever the text and wherever it
    // first differs, so a client cannot guess the token byte by byte.
    bool Matches(const std::string& presented) const;

    const std::string& GetPath() const { return m_Path; }

private:
    bool Create();
    // The token and its digest, made once here rather than at every check.
    void SetToken(std::string token);

    std::string m_Path;
    std::string m_Token;
    std::array<unsigned char, 64> m_Digest{};
    unsigned m_DigestLength = 0;
};
}  // namespace ZEL
