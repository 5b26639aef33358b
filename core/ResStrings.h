#pragma once
// String resources: every text the program shows has a number and a built-in
// German text; a loaded language library may replace it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The text of resource `id`: the language source's when it has one, else builtIn.
std::string ResString(int id, std::string_view builtIn);

// Installed by the language library; nullptr goes back to the built-in texts.
using TResStringSource = std::function<std::optional<std::string>(int id)>;
void SetResStringSource(TResStringSource source);

// The text of resource `id` from the language source, else from the built-in
// German table (core/ResStringTable.h); "" for an id neither knows.
std::string ResString(int id);
