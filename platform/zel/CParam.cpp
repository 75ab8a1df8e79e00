#include "CParam.h"

#include "CFs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

#include <log4cpp/Category.hh>
#include <nlohmann/json.hpp>

#include "Path.h"
#include "Str.h"

namespace ZEL
{
namespace
{
log4cpp::Category& Log() { return log4cpp::Category::getInstance("zel.param"); }

// Saturating conversion between arithmetic types.
template <class T, class S>
T Clamp(S value)
{
    if constexpr (std::is_floating_point_v<T>)
    {
        return static_cast<T>(value);
    }
    else if constexpr (std::is_floating_point_v<S>)
    {
        if (value <= static_cast<S>(std::numeric_limits<T>::min()))
        {
            return std::numeric_limits<T>::min();
        }
        if (value >= static_cast<S>(std::numeric_limits<T>::max()))
        {
            return std::numeric_limits<T>::max();
        }
        return static_cast<T>(value);
    }
    else
    {
        if (std::cmp_less(value, std::numeric_limits<T>::min()))
        {
            return std::numeric_limits<T>::min();
        }
        if (std::cmp_greater(value, std::numeric_limits<T>::max()))
        {
            return std::numeric_limits<T>::max();
        }
        return static_cast<T>(value);
    }
}

bool BeginsNegative(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\n\v\f\r");
    return first != std::string::npos && text[first] == '-';
}

bool FromJsonAt(const CParam::Json_t& json, CParam& out, int depth)
{
    if (depth > CParam::MAX_DEPTH)
    {
        return false;
    }
    switch (json.type())
    {
        case CParam::Json_t::value_t::null:
        case CParam::Json_t::value_t::discarded:
            out = CParam(CParam::PT_NULL);
            return true;
        case CParam::Json_t::value_t::boolean:
            out = CParam(json.get<bool>());
            return true;
        case CParam::Json_t::value_t::number_unsigned:
        {
            const uint64_t value = json.get<uint64_t>();
            out = value <= std::numeric_limits<uint32_t>::max() ? CParam(static_cast<uint32_t>(value)) : CParam(value);
            return true;
        }
        case CParam::Json_t::value_t::number_integer:
        {
            const int64_t value = json.get<int64_t>();
            const bool fits = value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
            out = fits ? CParam(static_cast<int32_t>(value)) : CParam(value);
            return true;
        }
        case CParam::Json_t::value_t::number_float:
            out = CParam(json.get<double>());
            return true;
        case CParam::Json_t::value_t::string:
            out = CParam(json.get_ref<const std::string&>());
            return true;
        case CParam::Json_t::value_t::array:
            out = CParam(CParam::PT_LIST);
            for (const auto& element : json)
            {
                CParam child;
                if (!FromJsonAt(element, child, depth + 1))
                {
                    return false;
                }
                out.Append(child);
            }
            return true;
        case CParam::Json_t::value_t::object:
            out = CParam(CParam::PT_OBJECT);
            for (const auto& [key, value] : json.items())
            {
                if (!FromJsonAt(value, out[key], depth + 1))
                {
                    return false;
                }
            }
            return true;
        case CParam::Json_t::value_t::binary:
            break;
    }
    return false;
}

bool ParseJson(const std::string& text, CParam& out, const std::string& origin)
{
    CParam::Json_t json;
    try
    {
        json = CParam::Json_t::parse(text);
    }
    catch (const std::exception& e)
    {
        Log().warn("%s: malformed JSON: %s", origin.c_str(), e.what());
        out = CParam(CParam::PT_NULL);
        return false;
    }
    CParam parsed;
    if (!CParam::FromJson(json, parsed))
    {
        Log().warn("%s: JSON nested deeper than %d levels", origin.c_str(), CParam::MAX_DEPTH);
        out = CParam(CParam::PT_NULL);
        return false;
    }
    out = std::move(parsed);
    return true;
}

}  // namespace

CParam::CParam(ParamType_e type) : m_Type(type)
{
    switch (type)
    {
        case PT_BOOL: m_Scalar = false; break;
        case PT_INT32:
        case PT_INT64: m_Scalar = int64_t{0}; break;
        case PT_UINT32:
        case PT_UINT64: m_Scalar = uint64_t{0}; break;
        case PT_DOUBLE: m_Scalar = 0.0; break;
        case PT_TEXT: m_Scalar = std::string(); break;
        case PT_EMPTY:
        case PT_NULL:
        case PT_LIST:
        case PT_OBJECT: break;
        default: m_Type = PT_NULL; break;  // not a type: null rather than a value of no kind
    }
}

CParam::CParam(const char* text) : m_Type(PT_TEXT), m_Scalar(std::string(text != nullptr ? text : "")) {}
CParam::CParam(int32_t value) : m_Type(PT_INT32), m_Scalar(int64_t{value}) {}
CParam::CParam(uint32_t value) : m_Type(PT_UINT32), m_Scalar(uint64_t{value}) {}
CParam::CParam(int64_t value) : m_Type(PT_INT64), m_Scalar(value) {}
CParam::CParam(uint64_t value) : m_Type(PT_UINT64), m_Scalar(value) {}
CParam::CParam(bool value) : m_Type(PT_BOOL), m_Scalar(value) {}
CParam::CParam(double value) : m_Type(PT_DOUBLE), m_Scalar(value) {}

bool CParam::IsNumber() const
{
    switch (m_Type)
    {
        case PT_INT32:
        case PT_UINT32:
        case PT_INT64:
        case PT_UINT64:
        case PT_DOUBLE: return true;
        default: return false;
    }
}

template <class T>
T CParam::ToNumber(T def) const
{
    switch (m_Type)
    {
        case PT_BOOL: return std::get<bool>(m_Scalar) ? T(1) : T(0);
        case PT_INT32:
        case PT_INT64: return Clamp<T>(std::get<int64_t>(m_Scalar));
        case PT_UINT32:
        case PT_UINT64: return Clamp<T>(std::get<uint64_t>(m_Scalar));
        case PT_DOUBLE:
        {
            const double d = std::get<double>(m_Scalar);
            return std::isnan(d) ? def : Clamp<T>(d);
        }
        case PT_TEXT:
        {
            const std::string& text = std::get<std::string>(m_Scalar);
            if (std::is_unsigned_v<T> && BeginsNegative(text))
            {
                return def;
            }
            T value{};
            return QW::Str::FromStr(text, value) ? value : def;
        }
        default: return def;
    }
}

uint32_t CParam::ToUInt32(uint32_t def) const { return ToNumber<uint32_t>(def); }
int32_t CParam::ToInt32(int32_t def) const { return ToNumber<int32_t>(def); }
uint64_t CParam::ToUInt64(uint64_t def) const { return ToNumber<uint64_t>(def); }
int64_t CParam::ToInt64(int64_t def) const { return ToNumber<int64_t>(def); }
double CParam::ToDouble(double def) const { return ToNumber<double>(def); }

std::string CParam::ToString(const std::string& def) const
{
    switch (m_Type)
    {
        case PT_TEXT: return std::get<std::string>(m_Scalar);
        case PT_BOOL: return std::get<bool>(m_Scalar) ? "true" : "false";
        case PT_INT32:
        case PT_INT64: return std::to_string(std::get<int64_t>(m_Scalar));
        case PT_UINT32:
        case PT_UINT64: return std::to_string(std::get<uint64_t>(m_Scalar));
        case PT_DOUBLE:
        case PT_LIST:
        case PT_OBJECT: return Serialize();
        default: return def;
    }
}

size_t CParam::Find(const std::string& key) const
{
    if (m_Type != PT_OBJECT)
    {
        return m_Keys.size();
    }
    for (size_t i = 0; i < m_Keys.size(); ++i)
    {
        if (m_Keys[i] == key)
        {
            return i;
        }
    }
    return m_Keys.size();
}

const CParam& CParam::Null()
{
    static const CParam null;
    return null;
}

bool CParam::KeyExists(const std::string& key) const
{
    return Find(key) < m_Keys.size();
}

CParam& CParam::operator[](const std::string& key)
{
    if (m_Type != PT_OBJECT)
    {
        *this = CParam(PT_OBJECT);
    }
    const size_t i = Find(key);
    if (i < m_Keys.size())
    {
        return m_Items[i];
    }
    m_Keys.push_back(key);
    m_Items.emplace_back();
    return m_Items.back();
}

const CParam& CParam::operator[](const std::string& key) const
{
    const size_t i = Find(key);
    return i < m_Keys.size() ? m_Items[i] : Null();
}

std::string CParam::GetKey(size_t i) const
{
    return m_Type == PT_OBJECT && i < m_Keys.size() ? m_Keys[i] : std::string();
}

bool CParam::RemoveKey(const std::string& key)
{
    const size_t i = Find(key);
    if (i >= m_Keys.size())
    {
        return false;
    }
    m_Keys.erase(m_Keys.begin() + static_cast<std::ptrdiff_t>(i));
    m_Items.erase(m_Items.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

CParam& CParam::operator[](size_t index)
{
    if (m_Type == PT_OBJECT && index < m_Items.size())
    {
        return m_Items[index];
    }
    if (m_Type != PT_LIST)
    {
        if (!IsNull())
        {
            Log().error("Index %zu into a value of type %d: it becomes a list", index, m_Type);
        }
        *this = CParam(PT_LIST);
    }
    if (index >= m_Items.size())
    {
        m_Items.resize(index + 1);
    }
    return m_Items[index];
}

const CParam& CParam::operator[](size_t index) const
{
    if ((m_Type == PT_LIST || m_Type == PT_OBJECT) && index < m_Items.size())
    {
        return m_Items[index];
    }
    return Null();
}

void CParam::Append(const CParam& element)
{
    Append(CParam(element));
}

void CParam::Append(CParam&& element)
{
    if (IsNull())
    {
        *this = CParam(PT_LIST);
    }
    if (m_Type != PT_LIST)
    {
        Log().error("Append to a value of type %d that is not a list; left unchanged", m_Type);
        return;
    }
    m_Items.push_back(std::move(element));
}

size_t CParam::Length() const
{
    return m_Type == PT_LIST || m_Type == PT_OBJECT ? m_Items.size() : 0;
}

void CParam::Assign(const CParam& other)
{
    CParam copy(other);
    *this = std::move(copy);
}

template <class Json>
Json CParam::ToJsonOf() const
{
    switch (m_Type)
    {
        case PT_BOOL: return Json(std::get<bool>(m_Scalar));
        case PT_INT32:
        case PT_INT64: return Json(std::get<int64_t>(m_Scalar));
        case PT_UINT32:
        case PT_UINT64: return Json(std::get<uint64_t>(m_Scalar));
        case PT_DOUBLE: return Json(std::get<double>(m_Scalar));
        case PT_TEXT: return Json(std::get<std::string>(m_Scalar));
        case PT_LIST:
        {
            Json list = Json::array();
            for (const CParam& item : m_Items)
            {
                list.push_back(item.ToJsonOf<Json>());
            }
            return list;
        }
        case PT_OBJECT:
        {
            Json object = Json::object();
            for (size_t i = 0; i < m_Keys.size(); ++i)
            {
                object[m_Keys[i]] = m_Items[i].ToJsonOf<Json>();
            }
            return object;
        }
        default: return Json();
    }
}

CParam::Json_t CParam::ToJson() const
{
    return ToJsonOf<Json_t>();
}

nlohmann::json CParam::ToSortedJson() const
{
    return ToJsonOf<nlohmann::json>();
}

bool CParam::FromJson(const Json_t& json, CParam& out)
{
    return FromJsonAt(json, out, 0);
}

std::string CParam::Serialize(int indent) const
{
    return ToJson().dump(indent, ' ', false, Json_t::error_handler_t::replace);
}

bool CParam::Deserialize(const std::string& text)
{
    return ParseJson(text, *this, "Deserialize");
}

bool CParam::DeserializeFile(const std::string& path)
{
    const std::string resolved = QW::Path::Resolve(path);
    std::ifstream in(resolved, std::ios::binary);
    if (!in)
    {
        Log().warn("DeserializeFile %s: cannot open: %s", path.c_str(), std::strerror(errno));
        *this = CParam(PT_NULL);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
    {
        Log().warn("DeserializeFile %s: read error", path.c_str());
        *this = CParam(PT_NULL);
        return false;
    }
    return ParseJson(text.str(), *this, path);
}

bool CParam::SerializeToFile(const std::string& path) const
{
    // An existing file keeps its permissions; a new one is readable by all.
    struct stat old{};
    const mode_t mode = ::stat(QW::Path::Resolve(path).c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (!QW::CFs::ReplaceFile(path, Serialize(4) + "\n", mode))
    {
        Log().error("SerializeToFile %s failed", path.c_str());
        return false;
    }
    return true;
}

bool CParam::operator==(const CParam& other) const
{
    if (IsNull() || other.IsNull())
    {
        return IsNull() && other.IsNull();
    }
    return m_Type == other.m_Type && m_Scalar == other.m_Scalar && m_Keys == other.m_Keys && m_Items == other.m_Items;
}
}  // namespace ZEL
