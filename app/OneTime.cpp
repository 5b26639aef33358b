#include "app/OneTime.h"

#include "AlbaroVersion.h"
#include "platform/process/Process.h"

#include <memory>
#include <string>

namespace {
// Held until the process ends (see the start guard's lock).
platform::process::NamedMutex* productMutex = nullptr;
}

bool OneTimeCheck() {
    const std::string productName = ALBARO_PRODUCT_NAME;
    if (productName.empty())
        return true;  // an unnamed mutex never exists already
    bool alreadyExists = false;
    productMutex = platform::process::NamedMutex::Create(productName, alreadyExists).release();
    return !alreadyExists;
}
