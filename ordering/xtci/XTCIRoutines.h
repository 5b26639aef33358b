#pragma once
// Small routines that the order declaration and the order text share.
#include <string>

class TLabelDef;
class TPrintDef;

// The background of a photo-book print as the lab knows it: the number that
// names the background picture's file (0 when the name is no number) plus where
// the background sits: 1000 more than 20 mm right of the print's centre, 3000
// more than 20 mm left of it, 2000 otherwise. "" when the print has no background picture.
std::string GetBackgroundId(const TPrintDef& print);

// The label's lines, each with every "\" doubled and then trimmed, joined by the
// two characters "\n".
std::string GetLabelText(const TLabelDef& label);
