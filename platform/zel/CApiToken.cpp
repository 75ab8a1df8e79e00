/*
 * Loads the API's bearer token from its file, or makes one, and checks presented tokens against
 * it. Load reads and trims the file and falls back to Create when it is missing or blank. Both set
 * the token through SetToken, which keeps its digest in step, and Matches compares digests only.
 * Until a Load succeeds, Matches refuses everything.
 */
#include "CApiToken.h"

#include "CApiFile.h"
#include "CFs.h"
#include "Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <log4cpp/Category.hh>

namespace ZEL
{
namespace
{
log4cpp::Category& Log()
{
    return log4cpp::Category::getInstance("zel.api");
}

constexpr size_t TOKEN_BYTES = 32;
constexpr size_t MAX_FILE_BYTES = 4096;

bool RandomBytes(unsigned char* out, size_t n)
{
    // The kernel's device is read only when OpenSSL's generator fails.
    if (RAND_bytes(out, static_cast<int>(n)) == 1)
    {
        return true;
    }
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    size_t got = 0;
    while (got < n)
    {
        const ssize_t r = ::read(fd, out + got, n - got);
        // A read may return fewer bytes than asked, so the loop goes on until n are there. An
        // interrupted read is tried again; end of file or another error leaves got short, and the
        // function returns false.
        if (r <= 0)
        {
            if (r < 0 && errno == EINTR)
            {
                continue;
            }
            break;
        }
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    return got == n;
}

bool Sha256(const std::string& text, unsigned char (&digest)[EVP_MAX_MD_SIZE], unsigned& len)
{
    return EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr) == 1;
}

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
    {
        return "";
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
}  // namespace

CApiToken::CApiToken(const std::string& path) : m_Path(path) {}

bool CApiToken::Load()
{
    // The old token is dropped first, so a failed reload leaves no token in force rather than the
    // previous one.
    SetToken("");
    const std::string file = QW::Path::Resolve(m_Path);
    std::string text;
    switch (CApiFile::ReadRegular(file, MAX_FILE_BYTES, text))
    {
    case CApiFile::READ_OK:
        break;
    case CApiFile::READ_MISSING:
        return Create();
    case CApiFile::READ_REFUSED:
        Log().error("API token file %s is not a regular file of at most %zu bytes", m_Path.c_str(), MAX_FILE_BYTES);
        return false;
    default:
        Log().error("API token file %s cannot be read: %s", m_Path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    // The mask covers every group and other permission bit: 0640 gives a warning, 0600 does not.
    // The token is still used.
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
    {
        Log().warn("API token file %s is readable by others than its owner", m_Path.c_str());
    }
    SetToken(Trim(text));
    if (m_Token.empty())
    {
        // An empty token would let any client in with "Bearer ": make a real one.
        Log().warn("API token file %s is empty; a new token is made", m_Path.c_str());
        return Create();
    }
    return true;
}

bool CApiToken::Create()
{
    const size_t slash = m_Path.find_last_of('/');
    // A bare file name has no folder to make, and for a file directly under "/" the folder is the
    // root itself.
    if (slash != std::string::npos && slash != 0 && !QW::CFs::MkDir(m_Path.substr(0, slash), 0700))
    {
        Log().error("API token folder of %s cannot be made", m_Path.c_str());
        return false;
    }
    unsigned char raw[TOKEN_BYTES];
    if (!RandomBytes(raw, sizeof raw))
    {
        Log().error("no random bytes for the API token");
        return false;
    }
    static const char* hex = "0123456789abcdef";
    std::string token;
    for (unsigned char b : raw)
    {
        // High half first: the byte 0x3f becomes "3f", so 32 bytes give 64 digits.
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    OPENSSL_cleanse(raw, sizeof raw);

    // Replaced in one step, so a reader never sees half a token.
    if (!QW::CFs::ReplaceFile(m_Path, token + "\n", 0600))
    {
        Log().error("API token file %s cannot be written", m_Path.c_str());
        return false;
    }
    // Set only once the file is written, so the token in memory is never one that clients cannot
    // read from disk.
    SetToken(token);
    Log().info("API token created in %s", m_Path.c_str());
    return true;
}

bool CApiToken::Matches(const std::string& presented) const
{
    // Without this test an empty token, or one whose digest failed, would have nothing valid to
    // compare with.
    if (m_Token.empty() || m_DigestLength == 0)
    {
        return false;
    }
    // Comparing digests hides the token's length as well as its contents.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!Sha256(presented, digest, length) || length != m_DigestLength)
    {
        return false;
    }
    return CRYPTO_memcmp(digest, m_Digest.data(), length) == 0;
}

void CApiToken::SetToken(std::string token)
{
    m_Token = std::move(token);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // Zero marks "no digest" and stays if the token is empty or hashing fails, which makes Matches
    // refuse.
    m_DigestLength = 0;
    if (!m_Token.empty() && Sha256(m_Token, digest, length) && length <= m_Digest.size())
    {
        std::copy(digest, digest + length, m_Digest.begin());
        m_DigestLength = length;
    }
    OPENSSL_cleanse(digest, sizeof digest);
}
}  // namespace ZEL
