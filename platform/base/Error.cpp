#include "platform/base/Error.h"

#include <iterator>

namespace platform {

namespace {

struct TFailureName {
    CommunicationFailure Failure;
    const char* Name;
};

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

const char* CommunicationFailureClassName(CommunicationFailure failure) noexcept {
    for (const auto& entry : FailureNames)
        if (entry.Failure == failure)
            return entry.Name;
    return FailureNames[0].Name;
}

std::optional<CommunicationFailure> CommunicationFailureFromClassName(std::string_view name) noexcept {
    for (const auto& entry : FailureNames)
        if (name == entry.Name)
            return entry.Failure;
    return std::nullopt;
}

const char* CommunicationError::ClassName() const noexcept { return CommunicationFailureClassName(failure_); }

}  // namespace platform
