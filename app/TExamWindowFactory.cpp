/*
 * Builds the examination and review windows without a parent, passing on plain pointers that must
 * outlive them.
 */
#include "TExamWindowFactory.h"

#include "EcgMonitorWindow.h"
#include "EcgReviewWindow.h"
#include "StressMonitorWindow.h"
#include "StressReviewWindow.h"
#include "TExamSetup.h"
#include "TStudy.h"

#include <cstring>

EcgMonitorWindow* createEcgMonitorWindow(const TExamSetup& exam)
{
    return new EcgMonitorWindow(nullptr, exam.device(), exam.study());
}

QWidget* createStressMonitorWindow(const TExamSetup& exam)
{
    return new StressMonitorWindow(
        nullptr, exam.device(), exam.study(), exam.protocol(), exam.equipment());
}

QWidget* createReviewWindow(TStudy* study)
{
    // The match is exact and case-sensitive: "ecg" would open the stress review. The property must
    // not be null.
    if (std::strcmp(study->property("studyType"), "ECG") == 0)
        return new EcgReviewWindow(nullptr, study);
    return new StressReviewWindow(nullptr, study);
}
