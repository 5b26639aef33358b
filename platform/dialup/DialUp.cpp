/*
 * Supplies a stateless Connections object that finds nothing to hang up; each caller owns its own.
 */
#include "platform/dialup/DialUp.h"

namespace platform::dialup {

namespace {

class NoDialUp : public Connections {
public:
    std::optional<Connection> Active() override { return std::nullopt; }
    // Returns at once, whatever the handle or wait time.
    bool HangUp(uint32_t, int32_t) override { return false; }
};

}  // namespace

std::unique_ptr<Connections> CreateConnections() { return std::make_unique<NoDialUp>(); }

}  // namespace platform::dialup
