#pragma once
// Horizontal text alignment with the class library's values: design files and
// book definitions store these numbers (left 0, right 1, centre 2).
#include <cstdint>

enum TAlignment : uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
