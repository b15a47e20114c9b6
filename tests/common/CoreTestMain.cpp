#include <QCoreApplication>

#include <gtest/gtest.h>

// Tests of the non-widget libraries still get an application object: queued
// signals, timers and QStandardPaths need one.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("VelmarixTest");
    QCoreApplication::setApplicationName("ECGTest");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
