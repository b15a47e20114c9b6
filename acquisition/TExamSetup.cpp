/*
 * Holds the parts of one examination and hands them to an engine as plain pointers. The device
 * comes first, because createStudy() copies its format into the record before the store sees it.
 * createEngine() then needs the device, study and protocol, while release() ends the ownership.
 */
#include "TExamSetup.h"

#include "TAcqDevice.h"
#include "TEcgAnalyzer.h"
#include "TEquipmentDriver.h"
#include "TError.h"
#include "TProtocol.h"
#include "TStudy.h"
#include "TStudyInfo.h"
#include "TStudyStorage.h"

#include <string>
#include <utility>

TExamSetup::TExamSetup(std::unique_ptr<TAcqDevice> device)
    : m_device(std::move(device))
{
}

TExamSetup::~TExamSetup()
{
    release();
}

void TExamSetup::fillRecordingBlock(TStudyInfo& info, TAcqDevice& device)
{
    std::string names;
    // The separator goes before each name but the first, so no channels give an empty string.
    for (int i = 0; i < device.channelCount(); ++i)
        names += (i > 0 ? "," : "") + std::string(device.channelName(i));
    info.channelNames = names;
    info.resolution = device.resolutionBits();
    info.channelCount = device.channelCount();
    info.samplingRate = device.samplingRate();
    info.gain = device.maximumValue();
    info.sampleFormat = "short";
}

void TExamSetup::setDevice(std::unique_ptr<TAcqDevice> device)
{
    m_device = std::move(device);
}

TStudy* TExamSetup::createStudy(TStudyStorage& store, TStudyInfo& info)
{
    if (!m_device)
        throw TError("The examination has no acquisition device");
    fillRecordingBlock(info, *m_device);
    m_study = store.createStudy(info);
    return m_study;
}

void TExamSetup::setProtocol(std::unique_ptr<TProtocol> protocol)
{
    m_protocol = std::move(protocol);
}

void TExamSetup::setEquipment(std::unique_ptr<TEquipmentDriver> equipment)
{
    m_equipment = std::move(equipment);
}

std::unique_ptr<TEcgAnalyzer> TExamSetup::createEngine() const
{
    // The equipment is not checked: a null driver is passed on as it is.
    if (!m_device || m_study == nullptr || !m_protocol)
        throw TError("The examination is not set up");
    return std::make_unique<TEcgAnalyzer>(
        m_device.get(), m_study, m_protocol.get(), m_equipment.get());
}

TStudy* TExamSetup::release()
{
    m_equipment.reset();
    m_device.reset();
    m_protocol.reset();
    // The pointer is saved before the member is cleared, so a second release() returns null. The
    // study itself is never deleted here.
    TStudy* study = m_study;
    m_study = nullptr;
    return study;
}
