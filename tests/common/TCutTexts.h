#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <string>

// The texts of a window that its fixed sizes cut, as "objectName: text
// (needed > room px)", joined by "; ". A list row is cut when it is wider
// than the list (the list elides it), and so is the placeholder of an empty
// line edit that is wider than the room inside its frame and margins. A
// label or a button is cut when the ink of its text is wider than the room
// the style leaves it, by more than two pixels on either side: that much of
// a glyph's edge may go and the text still reads whole (seen under Xvfb).
// Hidden widgets, rich text and word-wrapped labels are left out. With
// tooltipShowsWhole, a text whose widget's tooltip is that text is not cut.
inline std::string cutTexts(QWidget* window, bool tooltipShowsWhole = false)
{
    QStringList cut;
    auto check = [&cut, tooltipShowsWhole](const QObject* owner, const QString& text, int needed,
                     int room, const QString& toolTip) {
        if (!text.isEmpty() && needed > room && !(tooltipShowsWhole && toolTip == text))
            cut << QStringLiteral("%1: %2 (%3 > %4 px)")
                       .arg(owner->objectName(), text)
                       .arg(needed)
                       .arg(room);
    };
    // A text of several lines needs the room of its widest.
    auto ink = [](const QWidget* widget, const QString& text) {
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, widget->fontMetrics().tightBoundingRect(line).width());
        return widest - 4;
    };
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window))
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->wordWrap() || label->textFormat() == Qt::RichText
                || Qt::mightBeRichText(label->text()))
                continue;
            const int frame = 2 * (label->margin() + label->frameWidth());
            check(label, label->text(), ink(label, label->text()), label->width() - frame,
                label->toolTip());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            QStyle* style = button->style();
            int room = 0;
            if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
                // A box's text runs from beside its box to the widget's edge.
                const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
                room = button->width()
                    - style->pixelMetric(
                        radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                        &option, button)
                    - style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing
                                               : QStyle::PM_CheckBoxLabelSpacing,
                        &option, button);
            } else {
                // A push button clips its text to its contents, inside the padding.
                room
                    = style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
                if (!button->icon().isNull())
                    room -= button->iconSize().width() + 4;
            }
            QString shown = button->text();
            shown.remove(QRegularExpression("&(?!&)"));
            check(button, button->text(), ink(button, shown), room, button->toolTip());
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            if (!edit->text().isEmpty())
                continue;
            // QLineEdit elides its placeholder to its contents, inside the
            // text margins and 2 pixels on either side.
            QStyleOptionFrame option;
            option.initFrom(edit);
            option.lineWidth = edit->hasFrame()
                ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                : 0;
            const QMargins margins = edit->textMargins();
            const int room
                = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width()
                - margins.left() - margins.right() - 4;
            const QString placeholder = edit->placeholderText();
            check(edit, placeholder, edit->fontMetrics().horizontalAdvance(placeholder), room,
                edit->toolTip());
        } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
            for (int row = 0; row < list->count(); ++row) {
                QListWidgetItem* item = list->item(row);
                if (item->isHidden())
                    continue;
                const QModelIndex index = list->model()->index(row, 0);
                check(list, item->text(), list->sizeHintForIndex(index).width(),
                    list->viewport()->width(), item->toolTip());
            }
        }
    }
    return cut.join(QStringLiteral("; ")).toStdString();
}

// The cut texts that no tooltip shows whole either.
inline std::string cutTextsWithoutTooltip(QWidget* window)
{
    return cutTexts(window, true);
}

// The font Qt gives a program on X without a desktop theme (Sans Serif,
// 9 pt), for the life of the guard: the offscreen platform's own is larger
// than anything the program shows under Xvfb.
class TXDefaultFont
{
public:
    TXDefaultFont()
        : m_old(QApplication::font())
    {
        QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    }
    ~TXDefaultFont() { QApplication::setFont(m_old); }
    TXDefaultFont(const TXDefaultFont&) = delete;
    TXDefaultFont& operator=(const TXDefaultFont&) = delete;

private:
    QFont m_old;
};

// The program's style sheet for the life of the guard: its paddings are part
// of what the texts have room for.
class TProgramStyle
{
public:
    TProgramStyle()
        : m_old(qApp->styleSheet())
    {
        QFile sheet(QStringLiteral(":/styles/dark.css"));
        if (sheet.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }
    ~TProgramStyle() { qApp->setStyleSheet(m_old); }
    TProgramStyle(const TProgramStyle&) = delete;
    TProgramStyle& operator=(const TProgramStyle&) = delete;

    bool loaded() const { return !qApp->styleSheet().isEmpty(); }

private:
    QString m_old;
};
