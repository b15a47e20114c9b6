/*
 * Checks the defaults of a new event and that the list closes up after a removal, ignores removals
 * out of range, and throws for reads out of range.
 */
#include "TEventList.h"

#include <gtest/gtest.h>
#include <stdexcept>

TEST(TEventList, AddRemoveAndBounds)
{
    TEventList list;
    TEvent* e = list.add();
    EXPECT_TRUE(e->print);
    EXPECT_EQ(e->position, 0.0);
    EXPECT_EQ(e->duration, 0.0);
    e->setText("first");
    list.add()->setText("second");
    list.add()->setText("third");

    list.remove(0);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.at(0)->description, "second");
    EXPECT_EQ(list.at(1)->description, "third");

    list.remove(2);
    list.remove(-1);
    EXPECT_EQ(list.count(), 2);

    // The text is compared too, so callers that show it keep the same message.
    for (int bad : { 2, -1, 1000 }) {
        try {
            list.at(bad);
            ADD_FAILURE() << "no throw for " << bad;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "invalid vector<T> subscript");
        }
    }
}
