#pragma once

#include "TLeadDisplay.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QSettings;
class QWidget;

// What a window's variant of the display menu offers.
struct TDisplayMenuVariant
{
    enum class Schemes {
        Unticked, // no entry ticked; a choice always applies
        Ticked, // the current scheme ticked; a choice always applies
        Toggled, // the current scheme ticked; applies only when ticked after the choice
    };

    Schemes schemes = Schemes::Unticked;
    bool doublePanel = true; // offered with two displays and more than 7 channels
    QWidget* graphics = nullptr; // "Show graphics" shows or hides it; none when null
    std::function<void()> beforeAverageBeatShown; // the reviews compute the average first
};

// The right-click menu of a window's ECG displays and the three display
// preferences it keeps. The window owns it (one unique_ptr) and passes the
// channel names of the signal its displays show; everything else goes
// through the lead displays it was given. GUI thread only.
class TDisplayMenu : public QObject
{
    Q_OBJECT

public:
    // The first display holds the limb leads; a second one the chest leads.
    TDisplayMenu(QWidget* window, std::vector<std::unique_ptr<TLeadDisplay>> displays,
        TDisplayMenuVariant variant = {});
    ~TDisplayMenu() override;

    // Lays the leads out by name: with two displays and more than 7 channels
    // the limb leads on the first, the chest leads on the second; otherwise
    // every standard lead on the first and the second hidden. Extra leads
    // (CM5, CR5) start hidden. Then the hexaxial order is applied again.
    void setChannels(const QStringList& names);
    const QStringList& channels() const { return m_channels; }

    int displayCount() const { return static_cast<int>(m_displays.size()); }
    TLeadDisplay* display(int i) const { return m_displays.at(static_cast<std::size_t>(i)).get(); }

    // Builds the menu for the clicked display; the window pops it up.
    QMenu* showDisplayMenu(int display, const QPoint& globalPos);
    // The displays' customContextMenuRequested: pos in the display's coordinates.
    void popup(int display, const QPoint& pos);
    QMenu* menu() const { return m_menu; } // null until first built

    // Ignored with fewer than 6 channels.
    void setHexaxialOrder(bool on);
    bool hexaxialOrder() const { return m_hexaxialOrder; }
    // Applies the scheme to every display and remembers it; an unknown or
    // empty name keeps the displays' colours but is remembered all the same.
    void setColorScheme(const QString& name);
    QString colorScheme() const { return m_colorScheme; }
    void setAverageBeatVisible(bool visible); // on every display

    // Keys DisplayColorScheme, HexaxialOrder and ShowAverageBeat of the group.
    void loadSettings(QSettings& settings, const QString& group);
    void saveSettings(QSettings& settings, const QString& group) const;

private:
    void addSchemeMenu();

    QWidget* m_window; // not owned
    std::vector<std::unique_ptr<TLeadDisplay>> m_displays;
    TDisplayMenuVariant m_variant;
    QStringList m_channels;
    QMenu* m_menu = nullptr; // child of the window
    bool m_hexaxialOrder = false;
    QString m_colorScheme;
};
