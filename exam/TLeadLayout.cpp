/*
 * Sorts channel names into limb and chest leads by exact, case-sensitive match and works out which
 * display row each limb lead takes.
 */
#include "TLeadLayout.h"

namespace {

const char* const kLimbLeads[] = { "I", "II", "III", "aVR", "aVL", "aVF" };
const char* const kChestLeads[] = { "V1", "V2", "V3", "V4", "V5", "V6" };
const char* const kHexaxial[] = { "aVL", "I", "aVR", "II", "aVF", "III" };

template <std::size_t N> bool isOneOf(const QString& name, const char* const (&list)[N])
{
    for (const char* lead : list)
        if (name == QLatin1String(lead))
            return true;
    return false;
}

} // namespace

bool TLeadLayout::isLimbLead(const QString& name)
{
    return isOneOf(name, kLimbLeads);
}

bool TLeadLayout::isChestLead(const QString& name)
{
    return isOneOf(name, kChestLeads);
}

std::vector<std::pair<int, TLeadLayout::TRow>> TLeadLayout::limbRows(
    const QStringList& names, bool hexaxial)
{
    std::vector<int> rows;
    for (int c = 0; c < names.size(); ++c)
        if (isLimbLead(names[c]))
            rows.push_back(c);

    std::vector<std::pair<int, TRow>> layout;
    if (!hexaxial) {
        for (int c : rows)
            layout.push_back({ c, { c, false } });
        return layout;
    }
    std::size_t next = 0;
    for (const char* lead : kHexaxial) {
        const int c = names.indexOf(QLatin1String(lead));
        if (c < 0)
            continue;
        // The index stays in range because each lead found here has put at least one entry into
        // rows.
        layout.push_back({ rows[next++], { c, names[c] == QLatin1String("aVR") } });
    }
    return layout;
}

int TLeadLayout::channelOf(const QStringList& names, const QString& name, int fallback)
{
    const int c = names.indexOf(name);
    return c >= 0 ? c : fallback;
}
