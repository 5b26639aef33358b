#pragma once
// The outside connection provider ("kernel") that some installations run beside
// the program: it manages the Internet connection and tells its registered
// client windows when the connection is ready. Linux has no such provider: the
// one implementation reports that it is not available.
#include "platform/base/Error.h"
#include "platform/base/Types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::netprovider {

// A call the provider cannot serve.
class ProviderError : public Error {
public:
    using Error::Error;
    const char* ClassName() const noexcept override { return "EProviderError"; }
};

class Kernel {
public:
    virtual ~Kernel() = default;
    // Registers the client window; returns the registration id. Raises ProviderError.
    virtual int32_t Register(WindowHandle window) = 0;
    // Asks for the connection of the registration. Raises ProviderError.
    virtual void RequestConnection(int32_t registrationId, int32_t value) = 0;
};

// The system's provider: here one that raises "not available" on every call.
std::unique_ptr<Kernel> CreateKernel();

// The message number registered under a name: the same name gives the same
// number within the process, numbers start at 0xC000.
uint32_t RegisterWindowMessage(const std::string& name);

}  // namespace platform::netprovider
