#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include "testutil.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Settings and logs of a test run never touch the user's own.
    veltrane::test::isolate_user_dirs();
    QCoreApplication::setOrganizationName("Veltrane");
    QCoreApplication::setApplicationName("Veltrane");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
