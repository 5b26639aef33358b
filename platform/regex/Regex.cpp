#include "platform/regex/Regex.h"

#include <pcre2.h>

namespace platform::regex {

struct Regex::Impl {
    pcre2_code* Code = nullptr;
    ~Impl() {
        if (Code)
            pcre2_code_free(Code);
    }
};

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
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
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::Search(std::string_view text) const {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->Code, nullptr);
    if (!data)
        return false;
    const int rc = pcre2_match(impl_->Code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                               0, data, nullptr);
    pcre2_match_data_free(data);
    return rc >= 0;
}

bool Search(std::string_view pattern, std::string_view text) { return Regex(pattern).Search(text); }

}  // namespace platform::regex
