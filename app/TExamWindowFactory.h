#pragma once

class QWidget;
class TAcqDevice;
class TEquipmentDriver;
class TProtocol;
class TStudy;

// Where the main window gets the stress monitor and the review windows. The
// windows delete themselves on close; the main window lends them the device,
// study, protocol and equipment and frees those after the window is gone.

// Creates the stress monitor for a new study.
QWidget* createStressMonitorWindow(
    TAcqDevice* device, TStudy* study, TProtocol* protocol, TEquipmentDriver* equipment);
// Creates the review window matching the study's "studyType": "ECG" the
// resting review, anything else (stress and tilt tests, an empty type) the
// stress review.
QWidget* createReviewWindow(TStudy* study);
