#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>

// Columns of a live display's picture that hold the out-of-range colour
// (orange at half opacity, over the white paper or its grid): the stretches
// the display draws as saturated.
inline int markedColumns(const QPixmap& picture)
{
    const QImage image = picture.toImage();
    int columns = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() >= 230 && c.green() >= 140 && c.green() <= 215 && c.blue() <= 160
                && c.red() - c.blue() >= 70) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}
