#pragma once
// The errors the platform layers raise. A layer turns its library's error codes
// into one of these, so nothing above platform/ sees a library's own codes.
#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    // The class name that error records quote as their extra text.
    virtual const char* ClassName() const noexcept { return "EPlatformError"; }
};

// A failure talking to another host; the error records give these code 40.
class CommunicationError : public Error {
public:
    using Error::Error;
    const char* ClassName() const noexcept override { return "ECommunicationError"; }
};

// A file or folder operation that failed.
class FileError : public Error {
public:
    using Error::Error;
    const char* ClassName() const noexcept override { return "EInOutError"; }
};

}  // namespace platform
