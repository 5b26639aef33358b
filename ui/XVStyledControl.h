#pragma once
// A control built in another subsystem (the picture view, the photo book's page
// gauge) that takes a style of the skinned set: the form file and the form
// designer reach its style through this, so ui/ needs nothing above it.
#include <string>

class IXVStyledControl {
public:
    virtual ~IXVStyledControl() = default;
    virtual void SetXVStyleName(const std::string& style) = 0;
    virtual std::string XVStyleName() const = 0;
    // The style class its styles belong to ("imageview", "photobook_gauge").
    virtual const char* XVStyleClass() const = 0;
};
