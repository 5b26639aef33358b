#pragma once
// The errors the platform layers raise. A layer turns its library's error codes
// into one of these, so nothing above platform/ sees a library's own codes.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    // The class name that error records quote as their extra text.
    virtual const char* ClassName() const noexcept { return "EPlatformError"; }
};

// What went wrong talking to another host, in the terms a customer is told it.
enum class CommunicationFailure {
    Other,               // nothing more to say than that the exchange failed
    NoConnection,        // nothing took the connection: refused, unreachable, a name unknown
    ConnectionReset,     // the connection broke off while the request ran
    TimedOut,            // the peer kept silent, or the request outlasted its time
    CertificateRefused,  // the server's certificate is not one we trust for its name
    SecureConnection,    // the encrypted connection could not be set up otherwise
    ProxyRefused,        // the proxy could not be reached or refused the tunnel
    ServerError,         // the server answered with an error status
    BrokenAnswer,        // the answer was no proper HTTP answer, too large, or sent us astray
};

// A failure talking to another host; the error records give these code 40. Each
// kind has a class name of its own: the records keep it as their extra text, and
// the message a customer reads is chosen by it.
class CommunicationError : public Error {
public:
    explicit CommunicationError(const std::string& message,
                                CommunicationFailure failure = CommunicationFailure::Other)
        : Error(message), failure_(failure) {}
    CommunicationFailure Failure() const noexcept { return failure_; }
    const char* ClassName() const noexcept override;

private:
    CommunicationFailure failure_;
};

// The class name of a kind ("ECommunicationError" for Other) and back.
const char* CommunicationFailureClassName(CommunicationFailure failure) noexcept;
std::optional<CommunicationFailure> CommunicationFailureFromClassName(std::string_view name) noexcept;

// What kept a file or folder from being written, in the terms a customer is told it.
enum class FileFailure {
    Other,     // nothing more to say than that the operation failed
    NoSpace,   // the drive is full, or the user's share of it, or a file may grow no further
    NoAccess,  // no write access: the folder's rights, a drive mounted read-only
};

// The kind of a system error number.
FileFailure FileFailureOf(int systemError) noexcept;

// A file or folder operation that failed. As with the communication failures, each
// kind has a class name of its own, which the error records keep as their extra text.
class FileError : public Error {
public:
    explicit FileError(const std::string& message, FileFailure failure = FileFailure::Other)
        : Error(message), failure_(failure) {}
    // The kind from the system's error number.
    FileError(const std::string& message, int systemError)
        : Error(message), failure_(FileFailureOf(systemError)) {}
    FileFailure Failure() const noexcept { return failure_; }
    const char* ClassName() const noexcept override;

private:
    FileFailure failure_;
};

// The class name of a kind ("EInOutError" for Other) and back.
const char* FileFailureClassName(FileFailure failure) noexcept;
std::optional<FileFailure> FileFailureFromClassName(std::string_view name) noexcept;

}  // namespace platform
