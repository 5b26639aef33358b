/*
 * Holds the changeable button state suffixes in one static table, filled from constant defaults on
 * first use and at a reset.
 */
#include "ui/XVConsts.h"

namespace {
const std::array<std::string, ButtonStateCount> BuiltInStateIDs = {
    "Up", "Focus", "High", "Press", "Down", "Down", "Down", "Press", "Dis"};
}

std::array<std::string, ButtonStateCount>& ButtonStateIDs() {
    static std::array<std::string, ButtonStateCount> ids = BuiltInStateIDs;
    return ids;
}

void ResetButtonStateIDs() { ButtonStateIDs() = BuiltInStateIDs; }
