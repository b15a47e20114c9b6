/*
 * Checks how an examination's parts are put together, handed over and freed. A real study store in
 * a temporary folder works with a scripted device, and the device, equipment and protocol are
 * subclasses whose destructors add their names to a shared log. The tests follow one path:
 * createStudy needs a device, createEngine needs the parts set, and release gives the study back
 * to the caller. Each test closes through the store the study it opened, since the study outlives
 * the setup.
 */
#include "TExamSetup.h"

#include "TAcqDevice.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TLocalStudyStorage.h"
#include "TProtocol.h"
#include "TRecordingEquipment.h"
#include "TScriptedAcqDevice.h"
#include "TStudy.h"
#include "TStudyInfo.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Parts that note when they go.
struct TNotedDevice : TScriptedAcqDevice
{
    // The 500 given to the base is the sampling rate the first test reads back from the record.
    TNotedDevice(std::vector<std::string>* log, std::vector<std::string> names)
        : TScriptedAcqDevice(std::move(names), 500, {}, 100)
        , m_log(log)
    {
    }
    // The log is only pointed to, so it must outlive the part; the tests declare it before the
    // setup, and locals are destroyed in reverse order.
    ~TNotedDevice() override { m_log->push_back("device"); }
    std::vector<std::string>* m_log;
};

struct TNotedEquipment : TRecordingEquipment
{
    explicit TNotedEquipment(std::vector<std::string>* log)
        : m_log(log)
    {
    }
    ~TNotedEquipment() override { m_log->push_back("equipment"); }
    std::vector<std::string>* m_log;
};

struct TNotedProtocol : TProtocol
{
    explicit TNotedProtocol(std::vector<std::string>* log)
        : m_log(log)
    {
        addTreadmillStage(TStage::Rest, 60, 0.0, 0.0);
    }
    ~TNotedProtocol() override { m_log->push_back("protocol"); }
    std::vector<std::string>* m_log;
};

} // namespace

// The study takes the device's recording format, whatever the record held,
// and the store's id and file name come back in the record.
TEST(TExamSetup, TheStudyTakesTheDevicesRecordingFormat)
{
    QTemporaryDir dir;
    TLocalStudyStorage store(dir.filePath("root"));
    std::vector<std::string> log;
    TExamSetup exam(std::make_unique<TNotedDevice>(
        &log, acqMaskedChannelNames(acqTiltTestMask, acqChannelTableSize)));
    // The record starts with values that disagree with the device (14 channels against 3, 1000
    // against 500), so a field left untouched would show.
    TStudyInfo info;
    info.lastName = "Pérez";
    info.channelCount = 14;
    info.channelNames = "I,II";
    info.samplingRate = 1000;
    TStudy* study = exam.createStudy(store, info);
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(exam.study(), study);
    EXPECT_EQ(info.channelNames, "II,V2,V5");
    EXPECT_EQ(info.channelCount, 3);
    EXPECT_EQ(info.samplingRate, 500);
    EXPECT_EQ(info.resolution, 16);
    EXPECT_EQ(info.gain, 300.0);
    EXPECT_EQ(info.sampleFormat, "short");
    EXPECT_GT(info.id, 0);
    EXPECT_FALSE(info.baseFilename.empty());
    EXPECT_EQ(study->m_ecgFile->channelCount(), 3);
    EXPECT_STREQ(study->property("patient/lastName"), "Pérez");
    EXPECT_EQ(exam.release(), study);
    EXPECT_TRUE(store.isStudyOpen(info.id)) << "the study stays the store's";
    store.closeStudy(study);
}

// The engine goes first; then the equipment, the device and the protocol, as
// the end of an examination frees them.
TEST(TExamSetup, FreesItsPartsInTheOrderAnExaminationEnds)
{
    QTemporaryDir dir;
    TLocalStudyStorage store(dir.filePath("root"));
    std::vector<std::string> log;
    // Declared outside the block because the study is still open, and has to be closed, after the
    // setup is gone.
    TStudy* study = nullptr;
    {
        TExamSetup exam(std::make_unique<TNotedDevice>(&log, std::vector<std::string> { "II" }));
        TStudyInfo info;
        study = exam.createStudy(store, info);
        exam.setProtocol(std::make_unique<TNotedProtocol>(&log));
        exam.setEquipment(std::make_unique<TNotedEquipment>(&log));
        std::unique_ptr<TEcgAnalyzer> engine = exam.createEngine();
        EXPECT_EQ(engine->equipment(), exam.equipment());
        EXPECT_EQ(engine->plannedProtocol(), exam.protocol());
        // The engine uses the same equipment and protocol objects as the setup, so it goes while
        // they still exist. The empty log then shows that it freed none of them.
        engine.reset();
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<std::string> { "equipment", "device", "protocol" }));
    store.closeStudy(study);
}

TEST(TExamSetup, RefusesAnEngineOrStudyWithoutItsParts)
{
    QTemporaryDir dir;
    TLocalStudyStorage store(dir.filePath("root"));
    TExamSetup empty;
    TStudyInfo info;
    try {
        empty.createStudy(store, info);
        ADD_FAILURE() << "a study without a device";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The examination has no acquisition device");
    }
    // The refusal comes before anything is stored: the failed call leaves no study behind.
    EXPECT_TRUE(store.listStudies().empty());
    try {
        empty.createEngine();
        ADD_FAILURE() << "an engine without parts";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The examination is not set up");
    }
    // With no study created, release returns null instead of throwing.
    EXPECT_EQ(empty.release(), nullptr);
}
