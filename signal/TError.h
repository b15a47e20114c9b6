#pragma once

#include <exception>
#include <string>

// The one exception type of the signal library: a fixed English message.
class TError : public std::exception
{
public:
    explicit TError(const char* message)
        : m_message(message)
    {
    }

    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};
