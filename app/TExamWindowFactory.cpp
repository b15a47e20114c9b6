#include "TExamWindowFactory.h"

QWidget* createStressMonitorWindow(TAcqDevice*, TStudy*, TProtocol*, TEquipmentDriver*)
{
    return nullptr; // no stress monitor built in yet
}

QWidget* createReviewWindow(TStudy*)
{
    return nullptr; // no review window built in yet
}
