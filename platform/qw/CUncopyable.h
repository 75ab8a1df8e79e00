#pragma once

namespace QW
{
// Base of classes that own a resource and must never be copied.
class CUncopyable
{
protected:
    CUncopyable() = default;
    ~CUncopyable() = default;

public:
    CUncopyable(const CUncopyable&) = delete;
    CUncopyable& operator=(const CUncopyable&) = delete;
};
}  // namespace QW
