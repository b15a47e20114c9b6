// The review window that opening a stored study gives, by its study type.
#include "EcgReviewWindow.h"
#include "MainWindow.h"
#include "StressReviewWindow.h"
#include "TMainWindowFixture.h"
#include "TStudyStorage.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MainWindowReviewKindTest : public TMainWindowFixture
{
};

} // namespace

// Only "ECG", exactly, opens the resting review; a stress test, a tilt test,
// an empty type and any other spelling open the stress review.
TEST_F(MainWindowReviewKindTest, TheStudyTypeChoosesTheReviewWindow)
{
    struct Case
    {
        const char* type;
        bool resting;
    };
    const Case cases[] = {
        { "ECG", true },
        { "Tilt test", false },
        { "Stress test", false },
        { "", false },
        { "ecg", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const int id = storeEmptyStudy(c.type, "Kind", "20261219080000");
        m_window->openStudy(id);
        ASSERT_TRUE(studyStorage->isStudyOpen(id));
        QWidget* review = c.resting ? static_cast<QWidget*>(visibleWindow<EcgReviewWindow>())
                                    : visibleWindow<StressReviewWindow>();
        ASSERT_NE(review, nullptr);
        EXPECT_EQ(
            visibleWindows<EcgReviewWindow>().size() + visibleWindows<StressReviewWindow>().size(),
            1u);
        EXPECT_TRUE(review->isMaximized());
        EXPECT_TRUE(m_window->isEnabled());

        QPointer<QWidget> gone(review);
        review->close();
        ASSERT_TRUE(QTest::qWaitFor([&gone] { return gone.isNull(); }, 10000));
        EXPECT_FALSE(studyStorage->isStudyOpen(id));
    }
}
