#pragma once

#include <QColor>
#include <QSize>

#include <vector>

class QPainter;
class TSignal;

// Geometry of a trace picture on millimetre paper, shared by the live sweep
// and the recorded-ECG browser. Integer arithmetic where the drawing fixes it.
struct TEcgGeometry
{
    int width = 0; // W, pixels
    int height = 0; // H, pixels
    int widthMM = 0; // whole millimetres as the paint device reports them
    bool valid = false; // false when the picture is under one centimetre wide
    double pixelsPerCm = 0.0;
    double pixelsPerMm = 0.0;
    double fullWindow = 0.0; // seconds the full width shows
    double panelSeconds = 0.0;
    int panelBeatWidth = 0; // pixels given to the average beat
    int sweepLeft = 0;
    int sweepWidth = 0;
    double window = 0.0; // seconds one page of traces shows

    bool hasWindow() const { return fullWindow > 0.0 && fullWindow < 1.0e9; }
};

// panelSeconds is 0 when no average-beat panel is shown.
TEcgGeometry ecgGeometry(const QSize& size, int widthMM, double speed, double panelSeconds);

// Pixels per sample step of a signal at a gain in mm/mV.
double ecgVerticalScale(const TSignal& signal, double pixelsPerCm, double gain);

// Background of one colour, then a dot at each millimetre crossing off the
// 5 mm lines, and the 5 mm lines.
void drawEcgGrid(QPainter& painter, const QSize& size, double pixelsPerMm, const QColor& background,
    const QColor& grid);

// The channel drawn in each display row, in row order: rows beyond the
// signal's channels, channels the signal lacks and hidden ones are left out.
std::vector<int> drawnChannels(const TSignal* signal, const bool visible[16], const int order[16]);

// Channel names at the left of each row; inverted channels get a "-".
void drawLeadLabels(QPainter& painter, const TSignal& signal, const std::vector<int>& channels,
    const bool inverted[16], int height, const QColor& color);

// Pixel offsets far outside any picture are clamped before the int cast.
int truncatePixel(double value);
