#pragma once
// Dial-up connections of the system: which one is active, and hanging it up.
// Linux desktops have no dial-up connections of the kind the program asks for,
// so the one implementation reports none and never fails. A network manager's
// active modem connection could later answer through the same interface.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::dialup {

struct Connection {
    uint32_t Handle = 0;  // never 0 for a real connection
    std::string Name;
};

class Connections {
public:
    virtual ~Connections() = default;
    // The active dial-up connection, or nothing.
    virtual std::optional<Connection> Active() = 0;
    // Hangs the connection up and waits up to waitMs for it to end; false when it
    // could not be ended. Never raises.
    virtual bool HangUp(uint32_t handle, int32_t waitMs) = 0;
};

// The system's dial-up connections.
std::unique_ptr<Connections> CreateConnections();

}  // namespace platform::dialup
