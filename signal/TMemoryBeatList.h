#pragma once

#include "TBeatList.h"

#include <memory>

// The live beat store: a fixed-capacity ring of packed beat records,
// allocated once. When full, each append drops the oldest beat, so every
// held beat's index falls by one. It is never edited: update and the
// deletion marks do nothing.
class TMemoryBeatList : public TBeatList
{
public:
    TMemoryBeatList(TSignal* signal, int capacity); // TError for capacity <= 0
    ~TMemoryBeatList() override;

    int count() const override { return m_count; }
    bool get(int index, TBeat& out) override;
    int append(const TBeat& beat) override;
    void update(const TBeat& beat) override;
    void markDeleted(int index) override;
    void unmarkDeleted(int index) override;

    int capacity() const { return m_capacity; }
    int recordSize() const { return m_recordSize; }

private:
    unsigned char* slot(int ringSlot) const;

    int m_count = 0;
    int m_recordSize;
    int m_channelCount;
    std::unique_ptr<unsigned char[]> m_records;
    int m_capacity;
    int m_first = 0; // ring slot of index 0
};
