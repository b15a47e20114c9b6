#pragma once

class TVector;

// The arithmetic behind the resting review's measurement tab: stored
// positions against cursor positions, stored leads checked before use, and
// the frontal QRS axis from leads I and III. Stored positions are seconds
// from the average beat's fiducial point, 0.0 meaning unset; cursors are
// seconds from the start of the one-second segment.
class TRestingMeasurements
{
public:
    static constexpr double NoAxis = -999.0;

    // The stored lead as a channel index, or -1 when it is unset or unusable:
    // a document from another station may hold any number.
    static int storedChannel(double stored, int channelCount);

    // Cursor p stored as p - ref; a cursor at the segment start stays 0.0.
    static double storedPosition(double cursor, double ref);
    // The cursor of a stored value, kept inside the segment; 0.0 for an
    // unset or non-finite value.
    static double cursorPosition(double stored, double ref, double segmentSeconds);

    // The sample index of a cursor: truncated, 0 when unset, clamped to the segment.
    static int sampleIndex(double cursor, int rate, int segmentLength);

    // max + min - 2 * x[on] over x[on .. off - 1].
    static double netDeflection(const TVector& x, int on, int off);
    // atan2(2 netIII + netI, sqrt(3) netI) in degrees.
    static double axisFromNet(double netI, double netIII);
    // NoAxis unless 0 < on < off; off is clamped to the shorter wave.
    static double qrsAxis(const TVector& leadI, const TVector& leadIII, int on, int off);
};
