/*
 * Runs a child role if one is asked for, else the tests, each in a sandbox.
 */
#include "tests/common/ChildProcess.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (int code = 0; testsupport::RunChildRole(argc, argv, code))
        return code;
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::InstallSandbox();
    return RUN_ALL_TESTS();
}
