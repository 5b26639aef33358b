#pragma once
// The suffixes of the nine button states from which state picture IDs are
// formed; the design file's "button_state_ids" may replace them.
#include <array>
#include <string>

constexpr int ButtonStateCount = 9;

// Indexed by the button's visual state: up, up focused, up hot, up pressed,
// down, down focused, down hot, down pressed, disabled.
std::array<std::string, ButtonStateCount>& ButtonStateIDs();
// Back to the built-in suffixes "Up", "Focus", "High", "Press", "Down", "Down", "Down", "Press", "Dis".
void ResetButtonStateIDs();
