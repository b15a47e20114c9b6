#include "TSingleInstance.h"

#include <QUuid>

#include <gtest/gtest.h>
#include <memory>

TEST(TSingleInstance, HoldsTheKeyUntilReleased)
{
    const QString key = "Velmarix test " + QUuid::createUuid().toString();
    auto first = std::make_unique<TSingleInstance>(key);
    ASSERT_TRUE(first->acquire());

    TSingleInstance second(key);
    EXPECT_FALSE(second.acquire()); // the probe must not clear a live segment
    TSingleInstance third(key);
    EXPECT_FALSE(third.acquire());

    first.reset();
    TSingleInstance next(key);
    EXPECT_TRUE(next.acquire());
}
