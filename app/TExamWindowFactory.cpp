#include "TExamWindowFactory.h"

#include "EcgReviewWindow.h"
#include "StressMonitorWindow.h"
#include "StressReviewWindow.h"
#include "TStudy.h"

#include <cstring>

QWidget* createStressMonitorWindow(
    TAcqDevice* device, TStudy* study, TProtocol* protocol, TEquipmentDriver* equipment)
{
    return new StressMonitorWindow(nullptr, device, study, protocol, equipment);
}

QWidget* createReviewWindow(TStudy* study)
{
    if (std::strcmp(study->property("studyType"), "ECG") == 0)
        return new EcgReviewWindow(nullptr, study);
    return new StressReviewWindow(nullptr, study);
}
