#pragma once

#include <string>
#include <utility>

// The result of every operation of the TCP library that can fail: a success flag and, on failure,
// the reason (a fixed text of the library or the system's error text) with the system's error
// number where the system gave one (else 0). A success carries "" and 0.
class pipe_ret_t
{
public:
    pipe_ret_t() = default;
    pipe_ret_t(bool successFlag, const std::string& message, int error = 0)
        : m_SuccessFlag(successFlag), m_Message(message), m_Error(error)
    {
    }
    pipe_ret_t(const pipe_ret_t&) = default;
    pipe_ret_t& operator=(const pipe_ret_t&) = default;
    pipe_ret_t(pipe_ret_t&& other) noexcept
        : m_SuccessFlag(other.m_SuccessFlag), m_Message(std::move(other.m_Message)), m_Error(other.m_Error)
    {
    }
    pipe_ret_t& operator=(pipe_ret_t&& other) noexcept
    {
        m_SuccessFlag = other.m_SuccessFlag;
        m_Message = std::move(other.m_Message);
        m_Error = other.m_Error;
        return *this;
    }

    bool isSuccessful() const { return m_SuccessFlag; }
    std::string message() const { return m_Message; }
    int error() const { return m_Error; }

    static pipe_ret_t failure(const std::string& message, int error = 0)
    {
        return pipe_ret_t(false, message, error);
    }
    static pipe_ret_t success(const std::string& message = "") { return pipe_ret_t(true, message); }

private:
    bool m_SuccessFlag = false;
    std::string m_Message;
    int m_Error = 0;
};
