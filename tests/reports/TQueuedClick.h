#pragma once

#include <QEvent>
#include <QPoint>
#include <QPointF>
#include <QWidget>
#include <QWindow>

// Qt's own queue of window-system input, the one a platform plugin fills
// with the user's clicks. QtGui exports it but ships its header only with
// its private ones, so the one entry used is declared here as QtGui has it.
class QWindowSystemInterface
{
public:
    struct AsynchronousDelivery
    {
    };
    template <typename Delivery>
    static bool handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
        Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
        Qt::KeyboardModifiers mods, Qt::MouseEventSource source);
};

// A left click, at the widget's centre or at a point of it, queued as a
// user's click is: it waits while the program processes events without user
// input, where QTest's clicks are delivered at once. Its window must be shown.
inline bool queueClick(QWidget* widget, QPoint at = QPoint(-1, -1))
{
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    if (window == nullptr)
        return false;
    if (at == QPoint(-1, -1))
        at = widget->rect().center();
    const QPointF local = widget->mapTo(top, at);
    const QPointF global = widget->mapToGlobal(at);
    using Queue = QWindowSystemInterface;
    return Queue::handleMouseEvent<Queue::AsynchronousDelivery>(window, local, global,
               Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, Qt::NoModifier,
               Qt::MouseEventNotSynthesized)
        && Queue::handleMouseEvent<Queue::AsynchronousDelivery>(window, local, global, Qt::NoButton,
            Qt::LeftButton, QEvent::MouseButtonRelease, Qt::NoModifier,
            Qt::MouseEventNotSynthesized);
}
