/*
 * Gives the class name that error records quote: the system's own and the platform's exceptions
 * name themselves, others go by their C++ type.
 */
#include "core/SysUtils.h"

#include "platform/base/Error.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

std::string ExceptionClassName(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e))
        return own->ClassName();
    if (auto* platformError = dynamic_cast<const platform::Error*>(&e))
        return platformError->ClassName();
    int status = 0;
    // __cxa_demangle allocates with malloc, so free releases it.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(typeid(e).name());
}
