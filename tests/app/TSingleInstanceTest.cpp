/*
 * Checks the lock by which TSingleInstance lets one program instance run per key and runtime
 * folder. Most tests pass a temporary folder to the constructor, and one goes through
 * XDG_RUNTIME_DIR instead. Several objects in this one process stand for the competing instances.
 */
#include "TSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

const QString Key = QStringLiteral("Velmarix ECG");

TEST(TSingleInstance, HoldsTheLockUntilReleased)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Held by pointer so that the lock can be released in the middle of the test by destroying its
    // owner.
    auto first = std::make_unique<TSingleInstance>(Key, runtime.path());
    ASSERT_TRUE(first->acquire());
    EXPECT_TRUE(QFile::exists(first->lockPath()));

    TSingleInstance second(Key, runtime.path());
    EXPECT_FALSE(second.acquire());
    TSingleInstance third(Key, runtime.path());
    EXPECT_FALSE(third.acquire()); // the refused one did not clear a live lock

    first.reset();
    TSingleInstance next(Key, runtime.path());
    EXPECT_TRUE(next.acquire());
}

TEST(TSingleInstance, TwoUsersRunSideBySide)
{
    // Each user has a runtime folder of their own.
    QTemporaryDir alice, bob;
    ASSERT_TRUE(alice.isValid() && bob.isValid());
    // Both use the same key, so only the folder keeps the two locks apart.
    TSingleInstance first(Key, alice.path());
    TSingleInstance second(Key, bob.path());
    EXPECT_TRUE(first.acquire());
    EXPECT_TRUE(second.acquire());
}

TEST(TSingleInstance, LockLivesInTheUsersRuntimeFolder)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Access for the owner alone is what the XDG specification asks of a runtime folder.
    QFile::setPermissions(
        runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    {
        // The inner scope ends the instance while the variable still names its folder.
        TSingleInstance instance(Key);
        EXPECT_EQ(QFileInfo(instance.lockPath()).absolutePath(), runtime.path());
        EXPECT_TRUE(instance.acquire());
    }
    qputenv("XDG_RUNTIME_DIR", old);
}

TEST(TSingleInstance, LockThatCannotBeWrittenDoesNotRefuseTheStart)
{
    // Nothing can be written there, which tells nothing of another instance.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path runs below a regular file, so no folder can be created there.
    TSingleInstance instance(Key, blocker.fileName() + "/runtime");
    EXPECT_TRUE(instance.acquire());
}

} // namespace
