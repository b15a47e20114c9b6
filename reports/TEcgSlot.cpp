/*
 * Translates a slot name into the channels, start time and extras one ECG drawing shows. The time
 * is settled first, from the options or from an event, and the name then picks the rows and the
 * column's offset from that time. Nothing is drawn or kept here.
 */
#include "TEcgSlot.h"

#include "TChannel.h"
#include "TSignal.h"

namespace {

// Seconds of recording an event page shows.
constexpr double kExcerpt = 11.0;

std::vector<int> limbLeads(bool hexaxial)
{
    // In the hexaxial order channel 3 comes third and is meant to be drawn inverted, which ecgSlot
    // signals through invertAvr.
    return hexaxial ? std::vector<int> { 4, 0, 3, 1, 5, 2 } : std::vector<int> { 0, 1, 2, 3, 4, 5 };
}

} // namespace

TEcgSlot ecgSlot(const QString& fullName, int recNo, const TReportOptions& options,
    const QList<TReportEvent>& events, const TSignal& ecg)
{
    TEcgSlot slot;
    QString name = fullName;
    double t = options.startTime;
    if (name.startsWith("event/")) {
        name = name.mid(6);
        if (recNo >= 0 && recNo < events.size()) {
            t = events.at(recNo).time;
            const double d = ecg.duration();
            // Moves a late event back so that a full page follows: an event at 55 s of a 60 s
            // recording starts at 49 s. Recordings under 11 s keep the event's own time.
            if (d >= kExcerpt && d - t < kExcerpt)
                t = d - kExcerpt;
        }
    }
    slot.anchor = t;
    slot.start = t;
    const int n = ecg.channelCount();
    // The reordering uses channel indices up to 5, so it needs six channels.
    const bool hexaxial = options.hexaxialOrder && n >= 6;
    slot.invertAvr = hexaxial;
    // Column widths in millimetres turned into seconds: at 25 mm/s these are 5.4 s and 2.6 s, so
    // the fourth of four columns starts 7.8 s after the anchor.
    const double c2 = 135.0 / options.timeScale;
    const double c4 = 65.0 / options.timeScale;
    slot.known = true;
    if (name == "12by1" || name == "7by1" || name == "3by1") {
        if (n >= 6) {
            slot.rows = limbLeads(hexaxial);
            // Rows stop at channel 11 even when the recording holds more.
            for (int c = 6; c < std::min(n, 12); ++c)
                slot.rows.push_back(c);
        } else {
            for (int c = 0; c < n; ++c)
                slot.rows.push_back(c);
        }
        slot.rrRuler = slot.calibration = true;
    } else if (name == "rhythm") {
        const QByteArray lead = options.rhythmLead.toUtf8();
        const TChannel* c = ecg.findChannel(lead.constData());
        slot.rows = { c ? c->index() : 1 };
        slot.rrRuler = slot.calibration = true;
    } else if (name == "6by2/1") {
        slot.rows = limbLeads(hexaxial);
    } else if (name == "6by2/2") {
        slot.rows = { 6, 7, 8, 9, 10, 11 };
        slot.start = t + c2;
        slot.calibration = true;
    } else if (name == "3by4/1" || name == "3by4/2") {
        const std::vector<int> limbs = limbLeads(hexaxial);
        const int first = name == "3by4/1" ? 0 : 3;
        slot.rows = { limbs[first], limbs[first + 1], limbs[first + 2] };
        slot.start = t + (first == 0 ? 0.0 : c4);
    } else if (name == "3by4/3") {
        slot.rows = { 6, 7, 8 };
        slot.start = t + 2 * c4;
    } else if (name == "3by4/4") {
        slot.rows = { 9, 10, 11 };
        slot.start = t + 3 * c4;
        slot.calibration = true;
    } else {
        slot.known = false;
    }
    return slot;
}
