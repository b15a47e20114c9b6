#include "TAcqTestListener.h"

#include "QSignalMonitorDisplay.h"
#include "TVisibleWindows.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

} // namespace

// Errors arriving while the first box is open, or after the user closed it,
// add none: the driver keeps failing on a lost port.
TEST(TAcqTestListener, ShowsTheRunsFirstErrorOnceWithoutBlocking)
{
    QSignalMonitorDisplay display;
    auto listener = std::make_unique<TAcqTestListener>(&display);
    listener->onError(nullptr, "Device read error");
    listener->onError(nullptr, "No se pudo abrir el puerto (CreateFile)");
    std::vector<QMessageBox*> boxes = visibleWindows<QMessageBox>();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text(), "Device read error");
    EXPECT_EQ(boxes[0]->windowTitle(), "Error");
    EXPECT_EQ(boxes[0]->icon(), QMessageBox::Critical);
    EXPECT_EQ(boxes[0]->parent(), nullptr);
    EXPECT_FALSE(boxes[0]->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    boxes[0]->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return visibleWindows<QMessageBox>().empty(); }, 5000));
    listener->onError(nullptr, "Device read error");
    EXPECT_TRUE(visibleWindows<QMessageBox>().empty());
    EXPECT_TRUE(listener->hasShownError());

    // A new run has a listener of its own; its box goes with it.
    listener = std::make_unique<TAcqTestListener>(&display);
    listener->onError(nullptr, "Device read error");
    EXPECT_EQ(visibleWindows<QMessageBox>().size(), 1u);
    listener.reset();
    EXPECT_TRUE(visibleWindows<QMessageBox>().empty());
}

TEST(TAcqTestListener, OutlivesItsDisplay)
{
    auto display = std::make_unique<QSignalMonitorDisplay>();
    TAcqTestListener listener(display.get());
    listener.signalChanged();
    display.reset();
    listener.signalChanged(); // nothing left to refresh
    listener.onData(nullptr);
    listener.onPacemaker(nullptr, 12);
    EXPECT_FALSE(listener.hasShownError());
}
