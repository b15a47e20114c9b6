#pragma once

class EcgMonitorWindow;
class QWidget;
class TExamSetup;
class TStudy;

// Where the main window gets the monitor and the review windows. The windows
// delete themselves on close; the main window lends them the parts of the
// examination's set-up and frees those after the window is gone.

// The resting-ECG monitor over the set-up's device and study.
EcgMonitorWindow* createEcgMonitorWindow(const TExamSetup& exam);
// The stress monitor over the set-up's device, study, protocol and equipment.
QWidget* createStressMonitorWindow(const TExamSetup& exam);
// Creates the review window matching the study's "studyType": "ECG" the
// resting review, anything else (stress and tilt tests, an empty type) the
// stress review.
QWidget* createReviewWindow(TStudy* study);
