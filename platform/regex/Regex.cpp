/*
 * Compiles a pattern with PCRE2 and searches UTF-8 texts under fixed limits. The constructor puts
 * the compiled code and a match context carrying the limits into Impl, which frees both; Search
 * needs the two and creates its own match data for each call. A Regex that was moved from has no
 * Impl and must not be searched.
 */
#include "platform/regex/Regex.h"

#include <pcre2.h>

namespace platform::regex {

struct Regex::Impl {
    pcre2_code* Code = nullptr;
    pcre2_match_context* Context = nullptr;
    ~Impl() {
        if (Context)
            pcre2_match_context_free(Context);
        if (Code)
            pcre2_code_free(Code);
    }
};

Regex::Regex(std::string_view pattern, Limits limits) : impl_(std::make_unique<Impl>()) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // Texts of the user's input are UTF-8; a broken sequence simply does not match.
    impl_->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF,
                                &errorCode, &errorOffset, nullptr);
    if (!impl_->Code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(errorCode, message, sizeof message);
        throw RegexError("invalid regular expression at offset " + std::to_string(errorOffset) + ": " +
                         reinterpret_cast<const char*>(message));
    }
    impl_->Context = pcre2_match_context_create(nullptr);
    // Raising here leaks nothing: impl_ is already built, so its destructor frees the compiled
    // code.
    if (!impl_->Context)
        throw RegexError("no memory for the regular expression");
    pcre2_set_match_limit(impl_->Context, limits.Match);
    pcre2_set_depth_limit(impl_->Context, limits.Depth);
}

// Defaulted here, where Impl is complete, because unique_ptr needs its destructor.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::Search(std::string_view text) const {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->Code, nullptr);
    if (!data)
        throw RegexError("no memory for the regular expression");
    const int rc = pcre2_match(impl_->Code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data,
                               impl_->Context);
    // Freed before the result is judged, so the raise below does not leak it.
    pcre2_match_data_free(data);
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
        throw RegexLimitError("the regular expression reached its search limit");
    // No match and the remaining errors, such as invalid UTF-8, are negative and give false.
    return rc >= 0;
}

bool Search(std::string_view pattern, std::string_view text) { return Regex(pattern).Search(text); }

}  // namespace platform::regex
