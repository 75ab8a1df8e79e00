#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The remote addresses a client gives for a file to fetch: one URL, or one with a group of
// alternatives ("http://{a,b}/f.bin" is http://a/f.bin and http://b/f.bin), each downloaded on its
// own until one answers. Text only; nothing is fetched here.
namespace RemoteList
{
// More alternatives than this are refused (each is a download thread of its own).
constexpr size_t MAX_ALTERNATIVES = 255;

// The URLs of a remote address text and the file name they fetch (the text after its last "/").
// The group runs from the first "{" to the first "}" after it (to the end when there is none);
// empty alternatives are skipped; a text without "{" is one URL. False, with the reason, when the
// text names no file (empty, "." or "..") or holds too many alternatives; an empty group gives no
// URL and is no error.
bool Expand(const std::string& text, std::vector<std::string>& urls, std::string& fileName, std::string& error);

// The user information ("user:password@", the "@" included) of the first URL at or after `from`:
// its position and length; npos when that URL has none. `next` is where the URL's host begins
// (npos when no URL follows), so a caller can go on to a later URL.
size_t UserInfo(const std::string& text, size_t from, size_t& length, size_t& next);

// The text with the user information of every URL in it replaced: by nothing (`shown` empty: the
// "@" goes too) or by `shown` followed by "@".
std::string HideUserInfo(const std::string& text, const std::string& shown);
}  // namespace RemoteList
