#include "TQrsChannelState.h"

#include <gtest/gtest.h>
#include <map>

// The store against a plain map of positions, through random slides, sets,
// erasures and clears: the window [offset - size, offset + size) keeps its
// marks wherever the ring has wrapped, and nothing outside it reads back,
// one by one or in blocks.
TEST(TQrsMarkStore, KeepsTheMarksOfItsWindowAcrossSlides)
{
    const int size = 50;
    TQrsMarkStore store;
    store.init(size, 1000);
    std::map<int, int> model;
    auto inWindow = [&](int p) { return p >= store.offset() - size && p < store.offset() + size; };
    unsigned state = 5;
    auto next = [&](int n) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % n);
    };
    for (int step = 0; step < 4000; ++step) {
        const int p = store.offset() - size - 5 + next(2 * size + 10);
        switch (next(10)) {
        case 0:
            store.slide(next(3) == 0 ? next(3 * size) : next(12));
            break;
        case 1:
            store.clearFrom(p);
            for (auto it = model.lower_bound(p); it != model.end();)
                it = model.erase(it);
            break;
        case 2:
            store.erase(p);
            model.erase(p);
            break;
        default: {
            const int mark = next(2) ? 1 : -1;
            store.set(p, mark);
            if (inWindow(p))
                model[p] = mark;
        }
        }
        for (auto it = model.begin(); it != model.end();)
            it = inWindow(it->first) ? std::next(it) : model.erase(it);
        for (int q = store.offset() - size - 3; q < store.offset() + size + 3; ++q) {
            const auto found = model.find(q);
            ASSERT_EQ(store.get(q), found == model.end() ? 0 : found->second)
                << "step " << step << " position " << q;
        }
        // A block read, over the wrap and past both ends, gives what get gives.
        const int first = store.offset() - size - 3 + next(size);
        int block[2 * size + 6];
        const int count = 1 + next(2 * size + 5 - (first - (store.offset() - size - 3)));
        store.read(first, count, block);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(block[i], store.get(first + i))
                << "step " << step << " read at " << first + i;
    }
}
