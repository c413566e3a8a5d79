#pragma once

#include <stdexcept>
#include <string>

namespace kv {

// An error that carries the message the program shows the user. The fault report
// displays what() as it stands (UTF-8).
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The question store lacks its signature (or could not be read at all).
class StoreDamagedError : public Error
{
public:
    StoreDamagedError();
};

// "List index out of bounds (%d)": a line asked for past the end of a line list.
class ListIndexError : public Error
{
public:
    explicit ListIndexError(long long index);
};

// Errors of the section tree's node stream: "Cannot open file %s", "Stream read error", ...
class StreamError : public Error
{
public:
    using Error::Error;
};

} // namespace kv
