#include "tests/common/TestSupport.h"

#include "core/Threads.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests must not need a display or an application object.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::unique_ptr<QApplication> app = testsupport::ApplicationFactory()
                                            ? testsupport::ApplicationFactory()(argc, argv)
                                            : std::make_unique<QApplication>(argc, argv);
    testsupport::InstallSandbox();
    const int result = RUN_ALL_TESTS();
    // As the program does it: workers a test let go end while the application object lives,
    // before the exit takes the toolkit's globals they may still paint with.
    StopAllThreads();
    return result;
}
