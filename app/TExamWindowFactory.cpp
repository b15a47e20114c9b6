#include "TExamWindowFactory.h"

#include "EcgReviewWindow.h"
#include "TStudy.h"

#include <cstring>

QWidget* createStressMonitorWindow(TAcqDevice*, TStudy*, TProtocol*, TEquipmentDriver*)
{
    return nullptr; // no stress monitor built in yet
}

QWidget* createReviewWindow(TStudy* study)
{
    if (std::strcmp(study->property("studyType"), "ECG") == 0)
        return new EcgReviewWindow(nullptr, study);
    return nullptr; // no stress review built in yet
}
