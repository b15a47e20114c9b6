#pragma once

#include <memory>
#include <string>
#include <vector>

struct TEvent
{
    double position = 0.0; // seconds from the start of recording
    double duration = 0.0; // 0 for a point event
    std::string description;
    bool print = true; // listed in the printed report

    // The monitor marks every stage's last seconds with an event this long;
    // the reports know a stage's own event by it.
    static constexpr double StageEventSeconds = 11.0;

    void setText(const char* text) { description = text ? text : ""; }
};

// Events in the order they were added (not sorted by position).
class TEventList
{
public:
    TEventList() = default;
    TEventList(const TEventList&) = delete;
    TEventList& operator=(const TEventList&) = delete;
    virtual ~TEventList();

    TEvent* add();
    int count() const { return static_cast<int>(m_events.size()); }
    // Throws std::out_of_range ("invalid vector<T> subscript") outside 0..count-1.
    TEvent* at(int i) const;
    void remove(int i); // out of range: nothing

private:
    std::vector<std::unique_ptr<TEvent>> m_events;
};
