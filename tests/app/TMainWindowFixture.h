#pragma once

#include "MainWindow.h"
#include "TApplication.h"
#include "TStudy.h"
#include "TStudyStorage.h"
#include "TTemporaryHome.h"
#include "TVisibleWindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <memory>

// The main window over its own data root, settings and working folder, with
// the demo recording in that folder and the demo acquisition chosen. It opens
// the built-in monitor and review windows unless a test puts stand-ins in
// through installFactories(), which runs before the window exists.
class TMainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        QSettings().setValue("Config/AcqMode", "demo");
        m_oldCurrent = QDir::currentPath();
        QDir().mkpath(m_home.filePath("work"));
        QDir::setCurrent(m_home.filePath("work"));
        ASSERT_TRUE(QFile::copy(
            QStringLiteral(SOURCE_ROOT "/res/ecg500.dat"), m_home.filePath("work/ecg500.dat")));
        installFactories();
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitFor([] { return studyStorage != nullptr; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
    }

    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != m_window.get() && widget->isVisible())
                widget->close();
        // The closed windows go with their deferred deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        m_window.reset();
        MainWindow::setWindowFactories({}, {});
        delete studyStorage;
        studyStorage = nullptr;
        TApplication::clearError();
        QDir::setCurrent(m_oldCurrent);
    }

    virtual void installFactories() { MainWindow::setWindowFactories({}, {}); }

    template <class T> T* child(const char* name) const
    {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }

    TTemporaryHome m_home;
    QString m_oldCurrent;
    std::unique_ptr<MainWindow> m_window;
};

// Files an empty one-lead study of that type in that store and gives its id.
inline int storeEmptyStudy(
    TStudyStorage& store, const char* type, const char* last, const char* dateTime)
{
    TStudyInfo info;
    info.studyType = type;
    info.lastName = last;
    info.firstName = "Ana";
    info.studyDateTime = dateTime;
    info.sampleFormat = "short";
    info.samplingRate = 500;
    info.channelCount = 1;
    info.channelNames = "II";
    info.resolution = 16;
    info.gain = 300;
    TStudy* study = store.createStudy(info);
    store.saveStudy(study);
    store.closeStudy(study);
    return info.id;
}

// The same through the program's store.
inline int storeEmptyStudy(const char* type, const char* last, const char* dateTime)
{
    return storeEmptyStudy(*studyStorage, type, last, dateTime);
}
