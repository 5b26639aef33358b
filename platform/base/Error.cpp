/*
 * Translates failure kinds to error class names and back, using one table for communication
 * failures and one for file failures. The ClassName methods of the error classes look up their
 * stored failure there, and the FromClassName functions search the same tables the other way.
 * FileFailureOf comes before this for files, sorting a system error number into one of the file
 * failure kinds.
 */
#include "platform/base/Error.h"

#include <cerrno>
#include <iterator>

namespace platform {

namespace {

struct TFailureName {
    CommunicationFailure Failure;
    const char* Name;
};

// The first entry doubles as the fallback for a failure that has no row, so Other must stay in
// front.
constexpr TFailureName FailureNames[] = {
    {CommunicationFailure::Other, "ECommunicationError"},
    {CommunicationFailure::NoConnection, "ENoConnection"},
    {CommunicationFailure::ConnectionReset, "EConnectionReset"},
    {CommunicationFailure::TimedOut, "ETimedOut"},
    {CommunicationFailure::CertificateRefused, "ECertificateRefused"},
    {CommunicationFailure::SecureConnection, "ESecureConnectionFailed"},
    {CommunicationFailure::ProxyRefused, "EProxyRefused"},
    {CommunicationFailure::ServerError, "EServerError"},
    {CommunicationFailure::BrokenAnswer, "EBrokenAnswer"},
};

}  // namespace

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* CommunicationFailureClassName(CommunicationFailure failure) noexcept {
    for (const auto& entry : FailureNames)
        if (entry.Failure == failure)
            return entry.Name;
    return FailureNames[0].Name;
}

// The match is exact, including case. An unknown name gives nullopt rather than Other, so callers
// can tell it from "ECommunicationError".
std::optional<CommunicationFailure> CommunicationFailureFromClassName(std::string_view name) noexcept {
    for (const auto& entry : FailureNames)
        if (name == entry.Name)
            return entry.Failure;
    return std::nullopt;
}

const char* CommunicationError::ClassName() const noexcept { return CommunicationFailureClassName(failure_); }

namespace {

struct TFileFailureName {
    FileFailure Failure;
    const char* Name;
};

// Other has to stay first here too, since FileFailureClassName falls back to it.
constexpr TFileFailureName FileFailureNames[] = {
    {FileFailure::Other, "EInOutError"},
    {FileFailure::NoSpace, "EDiskFull"},
    {FileFailure::NoAccess, "EWriteAccessDenied"},
};

}  // namespace

FileFailure FileFailureOf(int systemError) noexcept {
    switch (systemError) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            // A used-up quota and a file over the size limit count as a full disk.
            return FileFailure::NoSpace;
        case EACCES:
        case EPERM:
        case EROFS:
            // A read-only file system is treated like missing permission.
            return FileFailure::NoAccess;
        default:
            // Everything else lands here, so ENOENT, for example, ends up named "EInOutError".
            return FileFailure::Other;
    }
}

const char* FileFailureClassName(FileFailure failure) noexcept {
    for (const auto& entry : FileFailureNames)
        if (entry.Failure == failure)
            return entry.Name;
    return FileFailureNames[0].Name;
}

std::optional<FileFailure> FileFailureFromClassName(std::string_view name) noexcept {
    for (const auto& entry : FileFailureNames)
        if (name == entry.Name)
            return entry.Failure;
    return std::nullopt;
}

const char* FileError::ClassName() const noexcept { return FileFailureClassName(failure_); }

}  // namespace platform
