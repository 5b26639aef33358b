#pragma once
// Reading a design file: every child element of the document element with a
// "style" attribute defines or redefines one style of the class named by the
// element; "resource_manager_config" carries the button state IDs.
#include "ui/XVUtils.h"

#include <string>
#include <string_view>

// Reads the styles of one design document; true when it defined a style or
// carried the configuration. Elements without a style go through the prompt.
bool ReadDesignDocument(const TXVNode& documentElement);

// Parses the design text and reads it. A text that does not parse goes through
// the prompt ("Parse error in design config file ...") and gives false.
bool LoadDesignText(std::string_view text, const std::string& fileName, const std::string& folder);

// Replaces the button state IDs from the "button_state_ids" children.
void ReadResourceManagerConfig(const TXVNode& node);
