#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ZEL
{
// A JSON-like value tree: null, boolean, signed and unsigned integers of 32 and 64 bits, double,
// text, list and object. Object members keep their insertion order, so a file read and written
// back keeps its member order. Conversions never throw: a value that cannot be converted gives
// the caller's default.
class CParam
{
public:
    enum ParamType_e
    {
        PT_EMPTY = 0,  // default-constructed, no value
        PT_BOOL = 1,
        PT_INT32 = 2,
        PT_UINT32 = 3,
        PT_TEXT = 4,
        PT_NULL = 5,  // the framework's null value
        PT_INT64 = 6,
        PT_UINT64 = 7,
        PT_DOUBLE = 8,
        PT_LIST = 9,
        PT_OBJECT = 10,
    };

    using Json_t = nlohmann::ordered_json;

    CParam() = default;
    // An empty value of the given type: null for PT_EMPTY and PT_NULL, "" for text, 0 for
    // numbers, false, an empty list or an empty object.
    explicit CParam(ParamType_e type);
    CParam(const std::string& text) : m_Type(PT_TEXT), m_Scalar(text) {}  // NOLINT: implicit on purpose, like every constructor below
    CParam(std::string&& text) : m_Type(PT_TEXT), m_Scalar(std::move(text)) {}  // NOLINT
    CParam(const char* text);         // NOLINT: a null pointer gives ""
    CParam(int32_t value);            // NOLINT
    CParam(uint32_t value);           // NOLINT
    CParam(int64_t value);            // NOLINT
    CParam(uint64_t value);           // NOLINT
    CParam(bool value);               // NOLINT
    CParam(double value);             // NOLINT
    // Every other integer type (char, short, long long ...), by width and signedness.
    template <class T>
        requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, int32_t> &&
                 !std::same_as<T, uint32_t> && !std::same_as<T, int64_t> && !std::same_as<T, uint64_t>)
    CParam(T value)  // NOLINT
    {
        if constexpr (std::is_signed_v<T>)
        {
            *this = sizeof(T) <= 4 ? CParam(static_cast<int32_t>(value)) : CParam(static_cast<int64_t>(value));
        }
        else
        {
            *this = sizeof(T) <= 4 ? CParam(static_cast<uint32_t>(value)) : CParam(static_cast<uint64_t>(value));
        }
    }

    ParamType_e GetType() const { return m_Type; }
    // PT_EMPTY and PT_NULL both test as null.
    bool IsNull() const { return m_Type == PT_EMPTY || m_Type == PT_NULL; }
    bool IsArray() const { return m_Type == PT_LIST; }
    bool IsObject() const { return m_Type == PT_OBJECT; }
    bool IsText() const { return m_Type == PT_TEXT; }
    bool IsBool() const { return m_Type == PT_BOOL; }
    bool IsNumber() const;

    // Numbers convert, an out-of-range one giving the type's limit; booleans give 1/0; text is
    // read as QW::Str::FromStr reads it (a leading decimal number, or "true"/"false" in any letter
    // case as 1/0). Null, lists, objects, empty text, text without a number or a bool word, and
    // a negative text for the unsigned forms give def.
    uint32_t ToUInt32(uint32_t def = 0) const;
    int32_t ToInt32(int32_t def = 0) const;
    uint64_t ToUInt64(uint64_t def = 0) const;
    int64_t ToInt64(int64_t def = 0) const;
    double ToDouble(double def = 0.0) const;

    // Text as it is; numbers in decimal; booleans "true"/"false"; lists and objects as compact
    // JSON; null gives def.
    std::string ToString(const std::string& def = "") const;

    // Object members, in insertion order.
    bool KeyExists(const std::string& key) const;
    // The member; created (as null) when absent. A value that is not an object becomes an
    // empty object first.
    CParam& operator[](const std::string& key);
    // The member, or a null value when absent or when this is not an object.
    const CParam& operator[](const std::string& key) const;
    CParam& operator[](const char* key) { return (*this)[std::string(key != nullptr ? key : "")]; }
    const CParam& operator[](const char* key) const { return (*this)[std::string(key != nullptr ? key : "")]; }
    // Name of the i-th member of an object; "" out of range or for anything but an object.
    std::string GetKey(size_t i) const;
    // Removes a member; false when there was none.
    bool RemoveKey(const std::string& key);

    // List elements. On an object, the i-th member's value, so objects can be walked in order
    // with GetKey. The const form gives null out of range. The non-const form grows a list with
    // nulls up to index, and turns anything else (an object indexed out of range included) into
    // an empty list first.
    CParam& operator[](size_t index);
    const CParam& operator[](size_t index) const;
    template <class T>
        requires(std::integral<T> && !std::same_as<T, size_t> && !std::same_as<T, bool>)
    CParam& operator[](T index)
    {
        return (*this)[static_cast<size_t>(index)];
    }
    template <class T>
        requires(std::integral<T> && !std::same_as<T, size_t> && !std::same_as<T, bool>)
    const CParam& operator[](T index) const
    {
        return (*this)[static_cast<size_t>(index)];
    }
    // Appends to a list; null becomes a list first. Any other value is left as it is (logged).
    void Append(const CParam& element);
    void Append(CParam&& element);

    // Members of an object, elements of a list, 0 for anything else.
    size_t Length() const;

    // Replaces this value, its type included (safe when other lives inside this value).
    void Assign(const CParam& other);

    // JSON text: compact, or indented by indent blanks. Text that is not valid UTF-8 is written
    // with replacement characters.
    std::string Serialize(int indent = -1) const;
    // Parses JSON text; false when malformed (the value is then null). Nesting deeper than
    // MAX_DEPTH is refused.
    bool Deserialize(const std::string& text);
    // Reads a JSON file (the path goes through QW::Path::Resolve); false when missing or
    // malformed, the value then null.
    bool DeserializeFile(const std::string& path);
    // Writes the tree as indented JSON: a temporary file in the same folder, flushed to disk,
    // then renamed over the path (through QW::Path::Resolve), so readers see the old or the new
    // file, never a part.
    bool SerializeToFile(const std::string& path) const;

    // Conversions to and from the JSON library's ordered value. Numbers read become PT_UINT32 or
    // PT_UINT64 when not negative, PT_INT32 or PT_INT64 otherwise, by whether they fit 32 bits.
    Json_t ToJson() const;
    static bool FromJson(const Json_t& json, CParam& out);
    // The same conversion into the library's value that keeps object members sorted by name.
    nlohmann::json ToSortedJson() const;

    // Same type and same contents (the two null types compare equal).
    bool operator==(const CParam& other) const;
    bool operator!=(const CParam& other) const { return !(*this == other); }

    static constexpr int MAX_DEPTH = 256;

private:
    template <class T>
    T ToNumber(T def) const;
    template <class Json>
    Json ToJsonOf() const;
    size_t Find(const std::string& key) const;
    static const CParam& Null();

    ParamType_e m_Type = PT_EMPTY;
    // bool for PT_BOOL, int64_t for the signed, uint64_t for the unsigned, double, text.
    std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string> m_Scalar;
    std::vector<std::string> m_Keys;  // object member names, parallel to m_Items
    std::vector<CParam> m_Items;      // list elements or object member values
};
}  // namespace ZEL
