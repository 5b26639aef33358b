#pragma once
// Regular expressions of the data files (the address rules' "regexp"), in
// Perl-compatible syntax on UTF-8 text.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::regex {

// A pattern that does not compile.
class RegexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Regex {
public:
    // Compiles the pattern; RegexError with the library's message and the offset otherwise.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // Whether the pattern matches anywhere in the text (its own anchors decide the rest).
    bool Search(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One-off search; RegexError for a pattern that does not compile.
bool Search(std::string_view pattern, std::string_view text);

}  // namespace platform::regex
