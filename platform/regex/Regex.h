#pragma once
// Regular expressions of the data files (the address rules' "regexp"), in
// Perl-compatible syntax on UTF-8 text. A search is bounded: a pattern that
// backtracks without end stops at the match limit and raises, it never hangs.
#include <cstdint>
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

// A search that reached the match or depth limit before it could decide.
class RegexLimitError : public RegexError {
public:
    using RegexError::RegexError;
};

struct Limits {
    uint32_t Match = 100000;  // calls of the matcher's inner step
    uint32_t Depth = 2000;    // nested backtracking
};

class Regex {
public:
    // Compiles the pattern; RegexError with the library's message and the offset otherwise.
    explicit Regex(std::string_view pattern, Limits limits = {});
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // Whether the pattern matches anywhere in the text (its own anchors decide the rest).
    // Text that is not UTF-8 does not match; RegexLimitError when a limit ends the search.
    bool Search(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One-off search; RegexError for a pattern that does not compile, RegexLimitError
// when a limit ends the search.
bool Search(std::string_view pattern, std::string_view text);

}  // namespace platform::regex
