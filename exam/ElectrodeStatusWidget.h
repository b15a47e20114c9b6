#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace Ui {
class ElectrodeStatusWidget;
}

// Panel over a monitor window's top right corner while an electrode is off:
// the nine electrodes in green (contact) or red (off). Knows nothing of the
// device; "x" hides it for the rest of the window's life.
class ElectrodeStatusWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ElectrodeStatusWidget(QWidget* parent);
    ~ElectrodeStatusWidget() override;

    // Names outside LA, LL, RA, V1 to V6 change nothing.
    void setElectrodeStatus(const QString& name, bool off);
    bool showEnabled() const { return m_showEnabled; }
    QLabel* label(const QString& name) const { return m_labels.value(name, nullptr); }

    // A monitor window's one-second tick. While an electrode is off: the first
    // tick creates the panel as the window's child at its top right and does
    // no more; later ticks, unless "x" was pressed, set the nine statuses
    // (isOff by electrode name) and show it. Otherwise the panel is hidden.
    static void refresh(QWidget* window, ElectrodeStatusWidget*& panel, bool anyOff,
        const std::function<bool(const char*)>& isOff);

private slots:
    void on_btnHide_clicked();

private:
    std::unique_ptr<Ui::ElectrodeStatusWidget> m_ui;
    QMap<QString, QLabel*> m_labels;
    bool m_showEnabled = true;
};
