#pragma once
// The dial-up component: the active dial-up connection and its hang-up, on the
// platform's dial-up layer.
#include "platform/dialup/DialUp.h"

#include <cstdint>
#include <memory>
#include <string>

class TMagRasCon {
public:
    // The system's connections unless others are given (tests).
    explicit TMagRasCon(std::unique_ptr<platform::dialup::Connections> connections = {});

    // True when a connection with a name is active; its handle and name are given back.
    bool GetActiveConnection(uint32_t& handle, std::string& name);
    // Ends the connection, waiting up to waitMs; false when it could not.
    bool DisconnectEx(uint32_t handle, int32_t waitMs);

private:
    std::unique_ptr<platform::dialup::Connections> connections_;
};
