#pragma once

#include <QBrush>
#include <QFont>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <memory>
#include <vector>

// What a painter did on a TRecordingDevice, in order, with the state it had.
struct TPaintOp
{
    enum Kind { Line, Rect, Point, Text, Polygon, Path, Ellipse, Pixmap };
    Kind kind;
    QLineF line;
    QRectF rect; // Rect, Ellipse, Pixmap target, Path bounds
    QPointF point; // Point, Text baseline start
    QString text;
    QPolygonF polygon;
    QPaintEngine::PolygonDrawMode mode = QPaintEngine::PolylineMode; // Polygon
    QPen pen;
    QBrush brush;
    QFont font;
    bool antialiased = false;
    bool clipped = false;
    QRegion clip;
};

class TRecordingEngine : public QPaintEngine
{
public:
    TRecordingEngine();

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override;
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override;
    void drawLines(const QLineF* lines, int count) override;
    void drawLines(const QLine* lines, int count) override;
    void drawRects(const QRectF* rects, int count) override;
    void drawRects(const QRect* rects, int count) override;
    void drawPoints(const QPointF* points, int count) override;
    void drawPoints(const QPoint* points, int count) override;
    void drawTextItem(const QPointF& p, const QTextItem& item) override;
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override;
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override;
    void drawPath(const QPainterPath& path) override;
    void drawEllipse(const QRectF& r) override;
    Type type() const override { return User; }

    std::vector<TPaintOp> ops;

private:
    TPaintOp op(TPaintOp::Kind kind) const;

    QPen m_pen;
    QBrush m_brush;
    QFont m_font;
    bool m_antialiased = false;
    bool m_clipped = false;
    QRegion m_clip;
};

// A copy of what was recorded, with a few filters.
struct TPaintLog
{
    std::vector<TPaintOp> ops;
    std::vector<TPaintOp> ofKind(TPaintOp::Kind kind) const;
    std::vector<QString> texts() const;
    // Issues every primitive again on another painter, with the pen, brush,
    // font and clip it had; false, with nothing drawn past it, at a path,
    // an ellipse or a pixmap, which the log keeps only in outline.
    bool replay(QPainter& painter) const;
};

// A paint device of a given pixel size and millimetre width that records
// every primitive instead of rasterising it.
class TRecordingDevice : public QPaintDevice
{
public:
    TRecordingDevice(int width, int height, int widthMM = 0, int dpi = 96);
    ~TRecordingDevice() override;

    QPaintEngine* paintEngine() const override { return m_engine.get(); }
    const std::vector<TPaintOp>& ops() const { return m_engine->ops; }
    void clear() { m_engine->ops.clear(); }

    TPaintLog log() const { return TPaintLog { m_engine->ops }; }
    std::vector<TPaintOp> ofKind(TPaintOp::Kind kind) const { return log().ofKind(kind); }
    std::vector<QString> texts() const { return log().texts(); }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    int m_width;
    int m_height;
    int m_widthMM;
    int m_dpi;
    std::unique_ptr<TRecordingEngine> m_engine;
};
