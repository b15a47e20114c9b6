#pragma once

#include <stdexcept>

// The store's error: a fixed English text of its own, or the database's text.
class TStudyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
