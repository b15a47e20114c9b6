/*
 * Creates warning widgets the first time their condition holds and afterwards shows or hides the
 * same ones. blink() handles icons whose pointers the caller keeps, showElectrodes() the banner
 * and the electrode panel. The place callback runs after the pointer to a new icon or banner is
 * stored, so it can already find the widget.
 */
#include "TStatusOverlay.h"

#include "ElectrodeStatusWidget.h"
#include "TEcgAnalyzer.h"

#include <QLabel>
#include <QPixmap>

#include <utility>

TStatusOverlay::TStatusOverlay(QWidget* window, QWidget* frame, std::function<void()> place)
    : m_window(window)
    , m_frame(frame)
    , m_place(std::move(place))
{
}

QLabel* TStatusOverlay::banner(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(
        QStringLiteral("background: white; color: red; font-weight: bold; font-size: 15px"));
    label->resize(160, 30);
    return label;
}

// The caller's pointer is filled in here and must be null before the first call.
void TStatusOverlay::blink(QWidget*& icon, bool on, const char* name, const char* pixmap)
{
    if (!on) {
        if (icon != nullptr)
            icon->hide();
        return;
    }
    if (icon == nullptr) {
        icon = new QWidget(m_frame);
        icon->setObjectName(QString::fromLatin1(name));
        icon->setStyleSheet(QStringLiteral("background:none"));
        icon->resize(kIconSize, kIconSize);
        auto* label = new QLabel(icon);
        label->setPixmap(QPixmap(QString::fromLatin1(pixmap)));
        label->resize(kIconSize, kIconSize);
        m_place();
    }
    // A new icon is not yet visible, so the call that makes it also shows it and the next one
    // hides it.
    icon->setVisible(!icon->isVisible());
}

void TStatusOverlay::showElectrodes(TEcgAnalyzer& engine)
{
    ElectrodeStatusWidget::refresh(m_window, m_electrodeWidget, engine.isLimbOrChestElectrodeOff(),
        [&engine](const char* name) { return engine.isElectrodeOff(name); });
    if (engine.isAnyElectrodeOff()) {
        if (m_inoperativeLabel == nullptr) {
            m_inoperativeLabel = banner(m_frame, tr("Inoperative ECG"));
            m_inoperativeLabel->setObjectName(QStringLiteral("inoperativeLabel"));
            m_place();
        }
        m_inoperativeLabel->show();
    } else if (m_inoperativeLabel != nullptr) {
        m_inoperativeLabel->hide();
    }
}
