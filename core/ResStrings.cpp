#include "core/ResStrings.h"

#include <memory>
#include <mutex>

namespace {
std::mutex sourceMutex;
std::shared_ptr<const TResStringSource> source;
}  // namespace

std::string ResString(int id, std::string_view builtIn) {
    std::shared_ptr<const TResStringSource> current;
    {
        std::lock_guard lock(sourceMutex);
        current = source;
    }
    if (current && *current)
        if (auto text = (*current)(id))
            return *text;
    return std::string(builtIn);
}

void SetResStringSource(TResStringSource newSource) {
    auto next = newSource ? std::make_shared<const TResStringSource>(std::move(newSource)) : nullptr;
    std::lock_guard lock(sourceMutex);
    source = std::move(next);
}
