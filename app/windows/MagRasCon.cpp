/*
 * Passes both requests on to connections_, which the constructor fills with CreateConnections()
 * when it is given null.
 */
#include "app/windows/MagRasCon.h"

TMagRasCon::TMagRasCon(std::unique_ptr<platform::dialup::Connections> connections)
    : connections_(connections ? std::move(connections) : platform::dialup::CreateConnections()) {}

bool TMagRasCon::GetActiveConnection(uint32_t& handle, std::string& name) {
    const auto active = connections_->Active();
    // An active connection without a name counts as none; handle and name then stay untouched.
    if (!active || active->Name.empty())
        return false;
    handle = active->Handle;
    name = active->Name;
    return true;
}

bool TMagRasCon::DisconnectEx(uint32_t handle, int32_t waitMs) { return connections_->HangUp(handle, waitMs); }
