#pragma once

#include <QApplication>
#include <QWidget>

#include <vector>

// The visible top-level windows of class W, in the application's order.
template <class W> std::vector<W*> visibleWindows()
{
    std::vector<W*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<W*>(widget);
        if (window && window->isVisible())
            windows.push_back(window);
    }
    return windows;
}

// The first of them, or null.
template <class W> W* visibleWindow()
{
    const std::vector<W*> windows = visibleWindows<W>();
    return windows.empty() ? nullptr : windows.front();
}
