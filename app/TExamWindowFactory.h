#pragma once

class QWidget;
class TAcqDevice;
class TEquipmentDriver;
class TProtocol;
class TStudy;

// Where the main window gets the stress monitor and the review windows. The
// windows delete themselves on close; the main window lends them the device,
// study, protocol and equipment and frees those after the window is gone.

// Creates the stress monitor for a new study; null while none is built in.
QWidget* createStressMonitorWindow(
    TAcqDevice* device, TStudy* study, TProtocol* protocol, TEquipmentDriver* equipment);
// Creates the review window matching the study's "studyType" ("ECG" -> resting review,
// anything else -> stress review); null while none is built in.
QWidget* createReviewWindow(TStudy* study);
