/*
 * Holds up to three neighbouring source blocks and gives back each one it obtained, whether on a
 * move, an explicit release or destruction.
 */
#include "TBlockWindow.h"

#include "TSignal.h"

TBlockWindow::TBlockWindow(TSignal* source)
    : m_blockSize(source->blockSize())
    , m_source(source)
{
}

TBlockWindow::~TBlockWindow()
{
    release();
}

void TBlockWindow::moveTo(int block, int channel)
{
    int16_t* previous = m_source->lockBlock(channel, block - 1);
    int16_t* current = m_source->lockBlock(channel, block);
    int16_t* next = m_source->lockBlock(channel, block + 1);
    // Unlocks by the old m_block and m_channel, so the new position may be stored only afterwards.
    release();
    m_previous = previous;
    m_current = current;
    m_next = next;
    m_block = block;
    m_channel = channel;
}

void TBlockWindow::release()
{
    // Null marks a block that was not obtained; after a release all three are null, so a second
    // call does nothing.
    if (m_previous)
        m_source->unlockBlock(m_channel, m_block - 1);
    if (m_current)
        m_source->unlockBlock(m_channel, m_block);
    if (m_next)
        m_source->unlockBlock(m_channel, m_block + 1);
    m_previous = m_current = m_next = nullptr;
    m_block = -1;
}
