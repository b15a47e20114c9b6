#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

class QPainter;

// One bar of a chart.
struct ChartGraph
{
    QColor color;
    float scaledValue = 0; // bar height as a fraction of the chart height
    float value = 0;
    QString caption;
};

// The bar chart without a widget, so that a report can draw it on any thread.
// QChartWidget shows the same chart on screen.
class Chart
{
public:
    Chart(); // filled with example content

    void setData(const ChartGraph& graph, float reference);
    void clearData() { m_graphs.clear(); }
    void setParams(float scaleX, float scaleY, float offsetX, float offsetY);
    void setOptions(bool showGrid, bool showLegend, bool showCaption, bool showGraphCaption,
        bool showPercent, const QString& caption, bool autoFillData);
    void resize(int width, int height);
    void setFont(const QFont& font) { m_font = font; }
    void setName(const QString& name) { m_name = name; }

    void paintChart(QPainter* painter) const;

    // Parses "rgba(r,g,b,a)"; missing or unreadable components read as 0.
    static QColor colorFromString(const QString& text);

    const QList<ChartGraph>& graphs() const { return m_graphs; }
    float valueScale() const { return m_valueScale; }
    int legendWidth() const { return m_legendWidth; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    QString name() const { return m_name; }
    QString caption() const { return m_caption; }
    bool autoFillData() const { return m_autoFillData; }

private:
    QList<ChartGraph> m_graphs;
    QString m_caption;
    QString m_name;
    bool m_showGrid = true;
    bool m_showLegend = true;
    bool m_showCaption = true;
    bool m_showGraphCaption = true;
    bool m_showPercent = true;
    bool m_autoFillData = false;
    int m_legendWidth = 110;
    int m_bottomMargin = 10;
    float m_valueScale = 1.0f;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    float m_offsetX = 0;
    float m_offsetY = 0;
    int m_width = 0;
    int m_height = 0;
    QFont m_font;
};
