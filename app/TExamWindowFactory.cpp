#include "TExamWindowFactory.h"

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
    return new StressReviewWindow(nullptr, study);
}
