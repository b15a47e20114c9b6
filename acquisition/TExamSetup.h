#pragma once

#include <memory>

class TAcqDevice;
class TEcgAnalyzer;
class TEquipmentDriver;
class TProtocol;
class TStudy;
class TStudyStorage;
struct TStudyInfo;

// One examination's parts outside its engine, built in the order an
// examination starts: the acquisition device, the study that the store
// creates with the device's recording format, the stress protocol and the
// treadmill or ergometer driver. Freed in the order it ends: the driver, the
// device, the protocol. The study stays the store's and open in it; whoever
// ran the examination saves and closes it. The engine over the parts belongs
// to whoever runs the examination (a monitor window creates and deletes its
// own) and must be gone before the parts go.
class TExamSetup
{
public:
    TExamSetup() = default;
    explicit TExamSetup(std::unique_ptr<TAcqDevice> device);
    TExamSetup(const TExamSetup&) = delete;
    TExamSetup& operator=(const TExamSetup&) = delete;
    ~TExamSetup();

    // The device's recording format in a study record: the channel names
    // joined with "," (no blanks), resolution, channel count, sampling rate,
    // range (the device's maximum value) and 16-bit samples.
    static void fillRecordingBlock(TStudyInfo& info, TAcqDevice& device);

    void setDevice(std::unique_ptr<TAcqDevice> device);
    // Completes the record from the device and creates the study through the
    // store, which writes the id and base file name back into the record.
    // Throws what the store throws; the device must be set.
    TStudy* createStudy(TStudyStorage& store, TStudyInfo& info);
    void setProtocol(std::unique_ptr<TProtocol> protocol);
    void setEquipment(std::unique_ptr<TEquipmentDriver> equipment); // none: null

    TAcqDevice* device() const { return m_device.get(); }
    TStudy* study() const { return m_study; }
    TProtocol* protocol() const { return m_protocol.get(); }
    TEquipmentDriver* equipment() const { return m_equipment.get(); }

    // An engine over the parts, for a run without a monitor window; needs the
    // device, the study and the protocol.
    std::unique_ptr<TEcgAnalyzer> createEngine() const;

    // Frees the driver, the device and the protocol, in that order, and
    // hands back the study (null when there was none).
    TStudy* release();

private:
    std::unique_ptr<TAcqDevice> m_device;
    TStudy* m_study = nullptr; // the store's
    std::unique_ptr<TProtocol> m_protocol;
    std::unique_ptr<TEquipmentDriver> m_equipment;
};
