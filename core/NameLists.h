#pragma once
// Sorted name lists, names compared ignoring case, each name with an object
// that the list does not own; the protocol and exchange registries build on them.
#include "core/SysUtils.h"

#include <cstdint>
#include <map>
#include <string>

class EAppException : public Exception {
public:
    EAppException(int32_t code, int32_t category, const std::string& message)
        : Exception(message), Category(category), Code(code) {}
    const char* ClassName() const noexcept override { return "EAppException"; }

    int32_t Category;
    int32_t Code;
};

struct TNameLessIgnoringCase {
    bool operator()(const std::string& a, const std::string& b) const {
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            const char x = Lower(a[i]);
            const char y = Lower(b[i]);
            if (x != y)
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
        return a.size() < b.size();
    }
    static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
};

// Refuses a second entry of a name; a lookup of a missing name raises.
template <class T>
class TClassList {
public:
    void Add(const std::string& name, T value) {
        if (!items_.emplace(name, std::move(value)).second)
            throw EStringListError("String list does not allow duplicates");
    }
    // Raises EAppException (code 1, category 2, the name as its message) for a missing name.
    const T& Find(const std::string& name) const {
        auto it = items_.find(name);
        if (it == items_.end())
            throw EAppException(1, 2, name);
        return it->second;
    }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    const std::map<std::string, T, TNameLessIgnoringCase>& Items() const { return items_; }

private:
    std::map<std::string, T, TNameLessIgnoringCase> items_;
};

// Ignores a second entry of a name; a lookup of a missing name gives T{}.
template <class T>
class TObjList {
public:
    void Add(const std::string& name, T value) { items_.emplace(name, std::move(value)); }
    T Find(const std::string& name) const {
        auto it = items_.find(name);
        return it == items_.end() ? T{} : it->second;
    }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    const std::map<std::string, T, TNameLessIgnoringCase>& Items() const { return items_; }

private:
    std::map<std::string, T, TNameLessIgnoringCase> items_;
};
