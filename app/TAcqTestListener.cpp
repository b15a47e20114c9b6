/*
 * Turns signal changes into redraws and a run's first driver error into a message box, reaching
 * both widgets through guarded pointers.
 */
#include "TAcqTestListener.h"

#include "QSignalMonitorDisplay.h"

#include <QCoreApplication>
#include <QMessageBox>

TAcqTestListener::TAcqTestListener(QSignalMonitorDisplay* display)
    : m_display(display)
{
}

TAcqTestListener::~TAcqTestListener()
{
    // Null once the user has closed the box, and deleting null does nothing.
    delete m_errorBox.data();
}

void TAcqTestListener::onSignalData()
{
    if (m_display)
        m_display->refresh();
}

void TAcqTestListener::onError(TAcqDriver*, const char* text)
{
    if (m_errorShown)
        return;
    // Set before the box is built, so an error arriving meanwhile is already ignored.
    m_errorShown = true;
    auto* box = new QMessageBox(QMessageBox::Critical,
        QCoreApplication::translate("ConfigDialog", "Error"), QString::fromUtf8(text ? text : ""),
        QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    m_errorBox = box;
}
