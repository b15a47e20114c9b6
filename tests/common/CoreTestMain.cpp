#include "TEndedThreads.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Tests of the non-widget libraries still get an application object: queued
// signals, timers and QStandardPaths need one.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int startupThreads = TEndedThreads::tasks().size();
    QCoreApplication::setOrganizationName("VelmarixTest");
    QCoreApplication::setApplicationName("ECGTest");
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    TEndedThreads::waitFor(startupThreads);
    return failed;
}
