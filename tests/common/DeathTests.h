#pragma once
// What the death tests share: children that run the test program afresh (the
// parent has threads of its own, which a forked child would lack), and the
// check that a child ended without a report of the sanitizers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace testsupport {

inline void UseFreshDeathTestChildren() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

// The child's output holds no report of AddressSanitizer or UndefinedBehaviorSanitizer.
inline auto NoSanitizerReport() {
    using ::testing::HasSubstr;
    using ::testing::Not;
    return ::testing::AllOf(Not(HasSubstr("Sanitizer")), Not(HasSubstr("runtime error")));
}

}  // namespace testsupport
