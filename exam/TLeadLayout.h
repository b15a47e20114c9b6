#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Where the examination windows put each lead, decided by channel name: a
// device with a channel mask delivers a subset in its own order, so a fixed
// index would put leads on the wrong panel or invert the wrong one.
class TLeadLayout
{
public:
    struct TRow
    {
        int channel;
        bool inverted;
    };

    static bool isLimbLead(const QString& name); // I, II, III, aVR, aVL, aVF
    static bool isChestLead(const QString& name); // V1 to V6
    // The twelve leads of a standard ECG; extra leads (CM5, CR5) start hidden.
    static bool isStandardLead(const QString& name)
    {
        return isLimbLead(name) || isChestLead(name);
    }

    // Rows for the limb leads present, as (channel, inverted). Hexaxial:
    // aVL, I, -aVR, II, aVF, III, skipping the missing ones; otherwise the
    // limb leads upright in channel order. Either way the rows are those the
    // limb leads hold in channel order, so that the display's order stays a
    // permutation: the row numbers are the sorted limb channels.
    static std::vector<std::pair<int, TRow>> limbRows(const QStringList& names, bool hexaxial);

    // Index of the channel with that name, or fallback when there is none.
    static int channelOf(const QStringList& names, const QString& name, int fallback = -1);
};
