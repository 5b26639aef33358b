/*
 * Serves callers that expect an outside connection provider by giving them a Kernel that raises on
 * both calls, and hands out message numbers from a mutex-guarded, process-wide table.
 */
#include "platform/netprovider/NetProvider.h"

#include <map>
#include <mutex>

namespace platform::netprovider {

namespace {
class UnavailableKernel : public Kernel {
public:
    int32_t Register(WindowHandle) override { throw ProviderError("connection provider not available"); }
    void RequestConnection(int32_t, int32_t) override {
        throw ProviderError("connection provider not available");
    }
};
}  // namespace

std::unique_ptr<Kernel> CreateKernel() { return std::make_unique<UnavailableKernel>(); }

uint32_t RegisterWindowMessage(const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, uint32_t> numbers;
    std::lock_guard guard(lock);
    // The number is computed before the insert: the first name gets 0xC000, the second 0xC001. A
    // known name leaves the map unchanged.
    auto [it, added] = numbers.try_emplace(name, uint32_t(0xC000 + numbers.size()));
    return it->second;
}

}  // namespace platform::netprovider
