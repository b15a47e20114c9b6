#pragma once

#include "TLocalStudyStorage.h"
#include "TModalPoller.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// A store that offers more risk factors than fit on the page.
class TManyFactorsStorage : public TLocalStudyStorage
{
public:
    TManyFactorsStorage(QString root, int extra)
        : TLocalStudyStorage(std::move(root))
    {
        for (int i = 1; i <= extra; ++i)
            m_riskFactors.push_back("Factor " + std::to_string(i));
    }
};

// Every test gets its own data root, store and settings.
class DialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        QSettings().clear();
        startStore();
    }

    void TearDown() override
    {
        // A window that was expected and never came must not catch a later test's.
        modals().clear();
        studyStorage = nullptr;
        m_store.reset();
    }

    void startStore(int extraFactors = 0)
    {
        studyStorage = nullptr;
        m_store.reset();
        m_store = std::make_unique<TManyFactorsStorage>(root(), extraFactors);
        studyStorage = m_store.get();
    }

    QString root() const { return m_dir.filePath("VelmarixStress"); }

    template <typename T> static T* child(QWidget* parent, const char* name)
    {
        T* widget = parent->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Schedule before the click that opens the window.
    template <typename T> static void whenModal(std::function<void(T*)> act)
    {
        modals().whenModal<T>(std::move(act));
    }

    static TModalPoller& modals()
    {
        static TModalPoller poller;
        return poller;
    }

    // As a user's double click arrives: a click, then the second press.
    static void doubleClick(QWidget* widget, const QPoint& at)
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TLocalStudyStorage> m_store;
};
