#pragma once

#include "TExamSetup.h"
#include "TStudyInfo.h"

#include <QTemporaryDir>

#include <memory>

class TAcqDevice;
class TLocalStudyStorage;
class TStudy;
class TStudyStorage;

// An examination as a test sets one up: the set-up over the device the test
// hands in, and the study that a store creates for it with the device's
// recording format, in a data root of its own unless the test gives a store.
// Whatever runs on the parts (an engine, a monitor window) is the test's and
// goes first; at the end the set-up frees its parts and the study is closed
// in the store, unsaved.
class TTestExam
{
public:
    explicit TTestExam(std::unique_ptr<TAcqDevice> device, TStudyStorage* store = nullptr);
    TTestExam(const TTestExam&) = delete;
    TTestExam& operator=(const TTestExam&) = delete;
    ~TTestExam();

    // The record's patient and study fields are the test's; the store fills
    // in the id and the base file name, kept in info.
    TStudy* createStudy(TStudyInfo record = TStudyInfo());
    TStudyStorage& store() const { return *m_store; }

    TExamSetup setup;
    TStudyInfo info;

private:
    QTemporaryDir m_root;
    std::unique_ptr<TLocalStudyStorage> m_ownStore;
    TStudyStorage* m_store;
};
