#pragma once

#include "DisplayColors.h"

#include <QString>

class QWidget;

// What the display menu changes on one trace display (live or browse). The
// display widgets only take these settings, so the menu keeps them here and
// passes every change through; it is the one writer of them.
class TLeadDisplay
{
public:
    static constexpr int MaxChannels = 16;

    virtual ~TLeadDisplay() = default;
    TLeadDisplay(const TLeadDisplay&) = delete;
    TLeadDisplay& operator=(const TLeadDisplay&) = delete;

    virtual QWidget* widget() const = 0;
    virtual bool applyColorScheme(const QString& name) = 0; // false for an unknown name

    bool isChannelVisible(int channel) const;
    void setChannelVisible(int channel, bool visible);
    int channelAt(int row) const; // -1 outside the rows
    void setChannelOrder(int row, int channel);
    bool isChannelInverted(int channel) const;
    void setChannelInverted(int channel, bool inverted);
    bool isAverageBeatVisible() const { return m_averageBeatVisible; }
    void setAverageBeatVisible(bool visible);

protected:
    TLeadDisplay();
    void pushAll(); // brings a new display into line with the state

    virtual void pushChannelVisible(int channel, bool visible) = 0;
    virtual void pushChannelOrder(int row, int channel) = 0;
    virtual void pushChannelInverted(int channel, bool inverted) = 0;
    virtual void pushAverageBeatVisible(bool visible) = 0;

private:
    bool m_visible[MaxChannels];
    bool m_inverted[MaxChannels];
    int m_order[MaxChannels];
    bool m_averageBeatVisible = false;
};

// Any display with the trace widgets' setters: QSignalMonitorDisplay,
// QSignalBrowseDisplay. The widget belongs to its window and must outlive this.
template <class Display> class TLeadDisplayOf final : public TLeadDisplay
{
public:
    explicit TLeadDisplayOf(Display* display)
        : m_display(display)
    {
        pushAll();
    }

    Display* display() const { return m_display; }
    QWidget* widget() const override { return m_display; }
    bool applyColorScheme(const QString& name) override
    {
        return ::applyColorScheme(m_display, name);
    }

protected:
    void pushChannelVisible(int channel, bool visible) override
    {
        m_display->setChannelVisible(channel, visible);
    }
    void pushChannelOrder(int row, int channel) override
    {
        m_display->setChannelOrder(row, channel);
    }
    void pushChannelInverted(int channel, bool inverted) override
    {
        m_display->setChannelInverted(channel, inverted);
    }
    void pushAverageBeatVisible(bool visible) override
    {
        m_display->setAverageBeatVisible(visible);
    }

private:
    Display* m_display; // not owned
};
