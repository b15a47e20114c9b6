#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

class ElectrodeStatusWidget;
class QLabel;
class QWidget;
class TEcgAnalyzer;

// What a monitor window lays over its ECG at its one-second status: icons
// that blink while their condition holds, and while an electrode is off the
// "Inoperative ECG" banner and the electrode panel. Each is made on first
// need, the icons and the banner over the frame, the panel over the window;
// then the window's place puts what it has where that window wants it, as it
// does on every resize of the frame. The widgets belong to the frame and the
// window, which outlive this. GUI thread only.
class TStatusOverlay
{
    Q_DECLARE_TR_FUNCTIONS(TStatusOverlay)

public:
    TStatusOverlay(QWidget* window, QWidget* frame, std::function<void()> place);

    // The look of every banner over a monitor's ECG.
    static QLabel* banner(QWidget* parent, const QString& text);

    // While on, the icon (made by the first such call, named and showing the
    // pixmap) shows on every other call; otherwise it is hidden.
    void blink(QWidget*& icon, bool on, const char* name, const char* pixmap);
    // The electrode panel and the banner, as the engine's electrodes are.
    void showElectrodes(TEcgAnalyzer& engine);

    QLabel* inoperativeLabel() const { return m_inoperativeLabel; } // null until needed
    ElectrodeStatusWidget* electrodeWidget() const { return m_electrodeWidget; }

    static constexpr int kIconSize = 50;

private:
    QWidget* m_window;
    QWidget* m_frame;
    std::function<void()> m_place;
    QLabel* m_inoperativeLabel = nullptr;
    ElectrodeStatusWidget* m_electrodeWidget = nullptr;
};
