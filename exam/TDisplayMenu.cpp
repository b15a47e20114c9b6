/*
 * Builds the context menu of the ECG displays and keeps the view settings behind it: visible
 * leads, hexaxial order, average beat and colour scheme. setChannels() supplies the lead names on
 * which the menu entries and the hexaxial order depend, so it comes before a menu is shown. Menu
 * actions and loadSettings() pass through the same setters, which keep the stored choice and the
 * displays in step.
 */
#include "TDisplayMenu.h"

#include "TLeadLayout.h"
#include "TSettingsFile.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QWidget>

namespace {

// The scheme names as the display widgets give them, for the translators.
const char* const kSchemeNames[] = {
    QT_TRANSLATE_NOOP("TDisplayMenu", "Black"),
    QT_TRANSLATE_NOOP("TDisplayMenu", "Blue"),
    QT_TRANSLATE_NOOP("TDisplayMenu", "Light"),
};

// Joins the two parts with a slash: "ReviewWindow" and "HexaxialOrder" give
// "ReviewWindow/HexaxialOrder".
QString key(const QString& group, const char* name)
{
    return group + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

TDisplayMenu::TDisplayMenu(QWidget* window, std::vector<std::unique_ptr<TLeadDisplay>> displays,
    TDisplayMenuVariant variant)
    : m_window(window)
    , m_displays(std::move(displays))
    , m_variant(std::move(variant))
{
    // No code reads the table; this only prevents a warning about an unused constant.
    Q_UNUSED(kSchemeNames);
}

TDisplayMenu::~TDisplayMenu() = default;

// Gives each channel slot its default order, polarity and visibility, also the slots beyond the
// recording's channels, so nothing remains from an earlier set of leads.
void TDisplayMenu::setChannels(const QStringList& names)
{
    m_channels = names;
    const int n = names.size();
    bool anyStandard = false;
    for (const QString& name : names)
        anyStandard = anyStandard || TLeadLayout::isStandardLead(name);
    // Two displays are used only for more than seven channels. A 12-lead recording then puts limb
    // leads on the first and chest leads on the second; with seven or fewer, all standard leads
    // share the first.
    const bool split = displayCount() > 1 && n > 7;

    for (int d = 0; d < displayCount(); ++d) {
        TLeadDisplay* shown = display(d);
        for (int c = 0; c < TLeadDisplay::MaxChannels; ++c) {
            shown->setChannelOrder(c, c);
            shown->setChannelInverted(c, false);
            bool visible = false;
            if (c < n && !anyStandard) {
                // Unnamed leads: nothing to sort by, so all of them on the first display.
                visible = d == 0;
            } else if (c < n && TLeadLayout::isStandardLead(names[c])) {
                if (!split)
                    visible = d == 0;
                else
                    visible = d == 0 ? TLeadLayout::isLimbLead(names[c])
                                     : TLeadLayout::isChestLead(names[c]);
            }
            // Slots past the last channel stay hidden, and so do leads without a standard name
            // when others have one.
            shown->setChannelVisible(c, visible);
        }
    }
    if (displayCount() > 1)
        display(1)->widget()->setVisible(split);
    // The loop above has reset order and polarity, so the chosen limb order is applied again.
    if (n >= 6)
        setHexaxialOrder(m_hexaxialOrder);
}

QMenu* TDisplayMenu::showDisplayMenu(int which, const QPoint& globalPos)
{
    if (m_menu == nullptr) {
        m_menu = new QMenu(m_window);
        m_menu->setTitle(tr("Show leads"));
    } else {
        // The submenu is a child of the menu, not one of its actions: clear() keeps it.
        for (QMenu* old : m_menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
            delete old;
        m_menu->clear();
    }
    // Lead ticks act on the display that was clicked; the other one matters only for the double
    // panel entry.
    TLeadDisplay* clicked = display(which);
    TLeadDisplay* other = displayCount() > 1 ? display(which == 0 ? 1 : 0) : nullptr;

    for (int c = 0; c < m_channels.size(); ++c) {
        QAction* lead = m_menu->addAction(m_channels[c]);
        lead->setData(c);
        lead->setCheckable(true);
        lead->setChecked(clicked->isChannelVisible(c));
        connect(lead, &QAction::triggered, this, [this, clicked, c, globalPos](bool checked) {
            clicked->setChannelVisible(c, checked);
            // Open again, so that several leads can be switched in a row.
            m_menu->popup(globalPos);
        });
    }
    m_menu->addSeparator();

    if (m_variant.doublePanel && other != nullptr && m_channels.size() > 7) {
        QAction* panel = m_menu->addAction(tr("Double panel"));
        panel->setCheckable(true);
        // isHidden() reports the widget's own setting, whereas isVisible() would also be false
        // while a parent window is not shown.
        panel->setChecked(!other->widget()->isHidden());
        connect(panel, &QAction::triggered, this,
            [other](bool checked) { other->widget()->setVisible(checked); });
    }
    if (m_channels.size() >= 6) {
        QAction* hexaxial = m_menu->addAction(tr("Hexaxial order"));
        hexaxial->setCheckable(true);
        hexaxial->setChecked(m_hexaxialOrder);
        connect(hexaxial, &QAction::triggered, this, &TDisplayMenu::setHexaxialOrder);
    }
    QAction* average = m_menu->addAction(tr("Average beat"));
    average->setCheckable(true);
    average->setChecked(clicked->isAverageBeatVisible());
    connect(average, &QAction::triggered, this, [this](bool checked) {
        // The owner gets the chance to refresh the average before it appears; switching it off
        // needs no such call.
        if (checked && m_variant.beforeAverageBeatShown)
            m_variant.beforeAverageBeatShown();
        setAverageBeatVisible(checked);
    });
    if (m_variant.graphics != nullptr) {
        QWidget* graphics = m_variant.graphics;
        QAction* show = m_menu->addAction(tr("Show graphics"));
        show->setCheckable(true);
        show->setChecked(!graphics->isHidden());
        connect(show, &QAction::triggered, this,
            [graphics](bool checked) { graphics->setVisible(checked); });
    }
    addSchemeMenu();
    return m_menu;
}

void TDisplayMenu::addSchemeMenu()
{
    QMenu* schemes = new QMenu(tr("Color scheme"), m_menu);
    m_menu->addMenu(schemes);
    const TDisplayMenuVariant::Schemes mode = m_variant.schemes;
    for (const QString& name : colorSchemeNames()) {
        // Only the caption is translated. The action's data and setColorScheme() use the original
        // name, so the saved setting does not depend on the language.
        QAction* entry = schemes->addAction(tr(name.toUtf8().constData()));
        entry->setData(name);
        entry->setCheckable(true);
        entry->setChecked(mode != TDisplayMenuVariant::Schemes::Unticked && name == m_colorScheme);
        connect(entry, &QAction::triggered, this, [this, name, mode](bool checked) {
            // In Toggled mode, a click on the ticked scheme unticks it and applies nothing. In the
            // other modes each click applies the scheme, whatever the tick.
            if (mode != TDisplayMenuVariant::Schemes::Toggled || checked)
                setColorScheme(name);
        });
    }
}

void TDisplayMenu::popup(int which, const QPoint& pos)
{
    const QPoint global = display(which)->widget()->mapToGlobal(pos);
    showDisplayMenu(which, global)->popup(global);
}

// Needs at least six channels and one display; otherwise the stored choice is left untouched.
// Turning it off takes the same path, with limbRows() giving the rows for the other order. Only
// the first display is changed, as it holds the limb leads.
void TDisplayMenu::setHexaxialOrder(bool on)
{
    if (m_channels.size() < 6 || m_displays.empty())
        return;
    m_hexaxialOrder = on;
    TLeadDisplay* limbs = display(0);
    for (const auto& row : TLeadLayout::limbRows(m_channels, on)) {
        // The order is set by row and the inversion by channel, so a lead keeps its polarity
        // setting wherever it is drawn.
        limbs->setChannelOrder(row.first, row.second.channel);
        limbs->setChannelInverted(row.second.channel, row.second.inverted);
    }
}

void TDisplayMenu::setColorScheme(const QString& name)
{
    m_colorScheme = name;
    for (const auto& shown : m_displays)
        shown->applyColorScheme(name);
}

void TDisplayMenu::setAverageBeatVisible(bool visible)
{
    for (const auto& shown : m_displays)
        shown->setAverageBeatVisible(visible);
}

void TDisplayMenu::loadSettings(QSettings& settings, const QString& group)
{
    setColorScheme(settings.value(key(group, "DisplayColorScheme"), QString()).toString());
    // Kept as read even where it cannot apply, so that it is written back unchanged.
    m_hexaxialOrder = settings.value(key(group, "HexaxialOrder"), false).toBool();
    // Returns without effect when there are too few channels; setChannels() applies the kept
    // choice once enough of them arrive.
    setHexaxialOrder(m_hexaxialOrder);
    // Shown unless the settings say otherwise. This calls the setter directly, so
    // beforeAverageBeatShown is not run during loading.
    setAverageBeatVisible(settings.value(key(group, "ShowAverageBeat"), true).toBool());
}

void TDisplayMenu::saveSettings(QSettings& settings, const QString& group) const
{
    settings.setValue(key(group, "DisplayColorScheme"), m_colorScheme);
    settings.setValue(key(group, "HexaxialOrder"), m_hexaxialOrder);
    // The first display speaks for all, since the setter switches them together; without displays
    // false is saved.
    settings.setValue(key(group, "ShowAverageBeat"),
        !m_displays.empty() && m_displays.front()->isAverageBeatVisible());
    // Comes last so that it covers the keys above and those the caller has already put into the
    // same settings object.
    TSettingsFile::commit(settings);
}
