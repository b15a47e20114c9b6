#pragma once

#include <QAction>
#include <QMenu>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

// The entry of that text in the menu or one of its submenus, or null.
inline QAction* displayMenuEntry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->menu() != nullptr) {
            if (QAction* inner = displayMenuEntry(action->menu(), text))
                return inner;
        } else if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Right-clicks the display as the user would, triggers the named entries of
// the window's display menu in order and closes the menu.
inline void chooseFromDisplayMenu(QWidget* window, QWidget* display, const QStringList& entries)
{
    QMetaObject::invokeMethod(display, "customContextMenuRequested", Q_ARG(QPoint, QPoint(20, 20)));
    QMenu* menu = nullptr;
    for (QMenu* child : window->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->title() == QLatin1String("Show leads"))
            menu = child;
    ASSERT_NE(menu, nullptr);
    for (const QString& text : entries) {
        QAction* entry = displayMenuEntry(menu, text);
        ASSERT_NE(entry, nullptr) << text.toStdString();
        entry->trigger();
    }
    menu->hide();
}
