// CImageUpdate's remote address text: "{a,b,c}" alternatives expanded into download URLs, the
// target file name, and the user name and password taken out of every URL for the log.

#include "CImageUpdate.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = FuzzSupport::Text(data, size);
    std::vector<std::string> urls;
    std::string fileName;
    std::string error;
    const bool ok = CImageUpdate::ExpandRemoteList(text, urls, fileName, error);
    FUZZ_CHECK(ok || urls.empty());
    FUZZ_CHECK(ok == error.empty());
    FUZZ_CHECK(urls.size() <= CImageUpdate::MAX_DOWNLOAD_ALTERNATIVES);
    if (ok)
    {
        FUZZ_CHECK(!urls.empty() || text.find('{') != std::string::npos);
        FUZZ_CHECK(fileName != "" && fileName != "." && fileName != "..");
        FUZZ_CHECK(fileName.find('/') == std::string::npos);
    }
    for (const std::string& url : urls)
    {
        FUZZ_CHECK(!url.empty());
        // What the log shows of a URL holds no user information any more.
        const std::string shown = CImageUpdate::WithoutCredentials(url);
        FUZZ_CHECK(CImageUpdate::WithoutCredentials(shown) == shown);
    }
    const std::string shown = CImageUpdate::WithoutCredentials(text);
    FUZZ_CHECK(shown.size() <= text.size());
    return 0;
}
