/*
 * Turns painting into a list of records that tests can filter, compare or paint again. A painter
 * opened on the device reports state changes through updateState(), which keeps the latest values,
 * and then calls a draw method, which stamps those values onto a new record and appends it to ops.
 * The device owns the engine and answers the painter's questions about size and resolution from
 * the numbers it was built with. TPaintLog works on a copy of the records, so clearing the device
 * leaves a log already taken intact.
 */
#include "TRecordingDevice.h"

#include <QPainter>
#include <QPainterPath>

TRecordingEngine::TRecordingEngine()
    : QPaintEngine(AllFeatures)
{
}

void TRecordingEngine::updateState(const QPaintEngineState& state)
{
    // Only the fields flagged here are read; the rest keep their values from earlier calls, which
    // is why the state lives in members.
    const DirtyFlags flags = state.state();
    if (flags & DirtyPen)
        m_pen = state.pen();
    if (flags & DirtyBrush)
        m_brush = state.brush();
    if (flags & DirtyFont)
        m_font = state.font();
    if (flags & DirtyHints)
        m_antialiased = state.renderHints() & QPainter::Antialiasing;
    if (flags & DirtyClipEnabled)
        m_clipped = state.isClipEnabled();
    if (flags & DirtyClipRegion) {
        m_clip = state.clipRegion();
        m_clipped = state.clipOperation() != Qt::NoClip;
    }
    // A clip path is reduced to its bounding box, rounded outwards to whole pixels: bounds from
    // 1.5 to 3.5 become 1 to 4. A round clip is therefore recorded as a rectangle.
    if (flags & DirtyClipPath) {
        m_clip = QRegion(state.clipPath().boundingRect().toAlignedRect());
        m_clipped = state.clipOperation() != Qt::NoClip;
    }
}

TPaintOp TRecordingEngine::op(TPaintOp::Kind kind) const
{
    // The record holds its own copies, so later state changes don't alter it. Geometry is left for
    // the caller to fill in.
    TPaintOp o;
    o.kind = kind;
    o.pen = m_pen;
    o.brush = m_brush;
    o.font = m_font;
    o.antialiased = m_antialiased;
    o.clipped = m_clipped;
    o.clip = m_clip;
    return o;
}

void TRecordingEngine::drawPixmap(const QRectF& r, const QPixmap&, const QRectF&)
{
    TPaintOp o = op(TPaintOp::Pixmap);
    o.rect = r;
    ops.push_back(o);
}

// A batch is split into one record per line, so three lines in one call count as three. The
// integer overloads convert to floating point, and readers need only one field per kind.
void TRecordingEngine::drawLines(const QLineF* lines, int count)
{
    for (int i = 0; i < count; ++i) {
        TPaintOp o = op(TPaintOp::Line);
        o.line = lines[i];
        ops.push_back(o);
    }
}

void TRecordingEngine::drawLines(const QLine* lines, int count)
{
    for (int i = 0; i < count; ++i) {
        TPaintOp o = op(TPaintOp::Line);
        o.line = QLineF(lines[i]);
        ops.push_back(o);
    }
}

void TRecordingEngine::drawRects(const QRectF* rects, int count)
{
    for (int i = 0; i < count; ++i) {
        TPaintOp o = op(TPaintOp::Rect);
        o.rect = rects[i];
        ops.push_back(o);
    }
}

void TRecordingEngine::drawRects(const QRect* rects, int count)
{
    for (int i = 0; i < count; ++i) {
        TPaintOp o = op(TPaintOp::Rect);
        o.rect = QRectF(rects[i]);
        ops.push_back(o);
    }
}

void TRecordingEngine::drawPoints(const QPointF* points, int count)
{
    for (int i = 0; i < count; ++i) {
        TPaintOp o = op(TPaintOp::Point);
        o.point = points[i];
        ops.push_back(o);
    }
}

void TRecordingEngine::drawPoints(const QPoint* points, int count)
{
    for (int i = 0; i < count; ++i) {
        TPaintOp o = op(TPaintOp::Point);
        o.point = QPointF(points[i]);
        ops.push_back(o);
    }
}

void TRecordingEngine::drawTextItem(const QPointF& p, const QTextItem& item)
{
    TPaintOp o = op(TPaintOp::Text);
    o.point = p;
    o.text = item.text();
    // The item's own font replaces the one op() copied, since it is the font this piece of text is
    // drawn with.
    o.font = item.font();
    ops.push_back(o);
}

void TRecordingEngine::drawPolygon(const QPointF* points, int count, PolygonDrawMode mode)
{
    TPaintOp o = op(TPaintOp::Polygon);
    // The mode tells an open polyline from a filled shape, and replay() chooses its call by it.
    o.mode = mode;
    for (int i = 0; i < count; ++i)
        o.polygon << points[i];
    ops.push_back(o);
}

void TRecordingEngine::drawPolygon(const QPoint* points, int count, PolygonDrawMode mode)
{
    TPaintOp o = op(TPaintOp::Polygon);
    o.mode = mode;
    for (int i = 0; i < count; ++i)
        o.polygon << QPointF(points[i]);
    ops.push_back(o);
}

void TRecordingEngine::drawPath(const QPainterPath& path)
{
    TPaintOp o = op(TPaintOp::Path);
    o.rect = path.boundingRect();
    // Flattening turns curves into line segments and joins subpaths into one polygon, so the
    // original path can't be rebuilt from the record.
    o.polygon = path.toFillPolygon();
    ops.push_back(o);
}

void TRecordingEngine::drawEllipse(const QRectF& r)
{
    TPaintOp o = op(TPaintOp::Ellipse);
    o.rect = r;
    ops.push_back(o);
}

// Without a positive widthMM the width follows from the resolution: 960 pixels at 96 dpi give 960
// * 25.4 / 96 = 254 mm. dpi must not be zero, even with a width given, because metric() divides by
// it for the height.
TRecordingDevice::TRecordingDevice(int width, int height, int widthMM, int dpi)
    : m_width(width)
    , m_height(height)
    , m_widthMM(widthMM > 0 ? widthMM : qRound(width * 25.4 / dpi))
    , m_dpi(dpi)
    , m_engine(std::make_unique<TRecordingEngine>())
{
}

TRecordingDevice::~TRecordingDevice() = default;

std::vector<TPaintOp> TPaintLog::ofKind(TPaintOp::Kind kind) const
{
    std::vector<TPaintOp> result;
    for (const TPaintOp& o : ops)
        if (o.kind == kind)
            result.push_back(o);
    return result;
}

std::vector<QString> TPaintLog::texts() const
{
    std::vector<QString> result;
    for (const TPaintOp& o : ops)
        if (o.kind == TPaintOp::Text)
            result.push_back(o.text);
    return result;
}

// The painter's state is not saved or restored, so it ends up with the settings of the last
// record. On false, what was painted before the unsupported record stays.
bool TPaintLog::replay(QPainter& painter) const
{
    QVector<QPointF> points; // consecutive dots in one call, as they were drawn
    auto flushPoints = [&] {
        painter.drawPoints(points.constData(), points.size());
        points.clear();
    };
    for (size_t k = 0; k < ops.size(); ++k) {
        const TPaintOp& o = ops[k];
        if (o.kind == TPaintOp::Point) {
            if (points.isEmpty()) {
                painter.setPen(o.pen);
                // Drops the clip of the preceding record; setClipRegion() switches clipping on
                // again when this one needs it.
                painter.setClipping(false);
                if (o.clipped)
                    painter.setClipRegion(o.clip);
            }
            points.append(o.point);
            // A run ends at the last record, at another kind, or where the pen or clipped flag
            // changes. Pending dots are thus painted before whatever follows, keeping the drawing
            // order.
            const bool more = k + 1 < ops.size() && ops[k + 1].kind == TPaintOp::Point
                && ops[k + 1].pen == o.pen && ops[k + 1].clipped == o.clipped;
            if (!more)
                flushPoints();
            continue;
        }
        painter.setPen(o.pen);
        painter.setBrush(o.brush);
        painter.setFont(o.font);
        painter.setRenderHint(QPainter::Antialiasing, o.antialiased);
        painter.setClipping(false);
        if (o.clipped)
            painter.setClipRegion(o.clip);
        switch (o.kind) {
        case TPaintOp::Line:
            painter.drawLine(o.line);
            break;
        case TPaintOp::Rect:
            painter.drawRect(o.rect);
            break;
        case TPaintOp::Text:
            painter.drawText(o.point, o.text);
            break;
        case TPaintOp::Polygon:
            if (o.mode == QPaintEngine::PolylineMode)
                painter.drawPolyline(o.polygon);
            else
                painter.drawPolygon(o.polygon,
                    o.mode == QPaintEngine::WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
            break;
        default:
            return false;
        }
    }
    return true;
}

int TRecordingDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return m_width;
    case PdmHeight:
        return m_height;
    case PdmWidthMM:
        return m_widthMM;
    // Height always comes from the dpi, even when the width in millimetres was given: 400 pixels
    // at 96 dpi give 105.8, rounded to 106.
    case PdmHeightMM:
        return qRound(m_height * 25.4 / m_dpi);
    case PdmNumColors:
        return 0x7fffffff;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return m_dpi;
    case PdmDevicePixelRatio:
        return 1;
    // Qt expects this ratio as an integer multiplied by its fixed scale; the result stands for 1,
    // so logical and device pixels coincide.
    case PdmDevicePixelRatioScaled:
        return 1 * QPaintDevice::devicePixelRatioFScale();
    }
    return 0;
}
