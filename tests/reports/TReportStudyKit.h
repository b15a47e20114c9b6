/*
 * Builds a stored study that report tests can read and change. The constructor redirects the
 * settings, creates the study, then fills its ECG and beat files from the demo recording, repeated
 * to the asked length. Tests set results, protocol and events through the study pointer, and call
 * reopen() when they need the stored state. That pointer changes on reopen(), so whatever was
 * built on the old study must be built again.
 */
#pragma once

#include "TBeatFile.h"
#include "TEcgFile.h"
#include "TLocalStudyStorage.h"
#include "TPaperTestKit.h"
#include "TProtocol.h"
#include "TResult.h"
#include "TResultSet.h"
#include "TStudy.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <string>

// A data root in a temporary folder with one study written through the store:
// the demo recording's samples and beats, a patient and (for stress and tilt)
// a performed protocol. Settings go to the same folder, never the user's.
struct TReportStudyKit
{
    // Members are destroyed in reverse order, so the store goes before the folder it writes to is
    // removed.
    QTemporaryDir dir;
    std::unique_ptr<TLocalStudyStorage> store;
    TStudy* study = nullptr;
    TDemoRecording demo;

    explicit TReportStudyKit(
        const char* type, const char* last = "Pérez", const char* first = "María", int seconds = 30)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
        QSettings().clear();
        store = std::make_unique<TLocalStudyStorage>(dir.filePath("root"));
        TStudyInfo info;
        info.lastName = last;
        info.firstName = first;
        info.studyType = type;
        info.studyDateTime = "20261218093005";
        info.sampleFormat = "short";
        info.samplingRate = TDemoRecording::Rate;
        info.channelCount = TDemoRecording::Channels;
        info.channelNames = "I,II,III,aVR,aVL,aVF,V1,V2,V3,V4,V5,V6,CM5,CR5";
        info.resolution = 16;
        info.gain = 300.0;
        info.age = "54";
        info.weight = "72";
        info.height = "180";
        info.technicianName = "Núñez";
        info.conclusion = "Ritmo sinusal.";
        study = store->createStudy(info);
        if (!demo.load())
            return;
        // The demo recording repeated up to the asked length.
        const int frames = demo.signal->length();
        const int wanted = seconds * TDemoRecording::Rate;
        std::vector<int16_t> chunk(TDemoRecording::Channels * 500);
        for (int done = 0; done < wanted;) {
            // A chunk ends at 500 frames, at the asked length or at the recording's end, whichever
            // comes first. With 1200 frames recorded and 1500 wanted, the chunks are 500, 500, 200
            // and 300.
            const int n = std::min({ 500, wanted - done, frames - done % frames });
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < TDemoRecording::Channels; ++c)
                    chunk[i * TDemoRecording::Channels + c]
                        = static_cast<int16_t>(demo.signal->getSample(c, (done + i) % frames));
            study->m_ecgFile->appendInterleaved(chunk.data(), n * TDemoRecording::Channels * 2);
            done += n;
        }
        const double length = double(frames) / TDemoRecording::Rate;
        // Each repeat moves the beats by the recording's length, so they stay on their samples;
        // the last repeat may be partial, hence the check against seconds.
        for (double offset = 0.0; offset < seconds; offset += length)
            for (int i = 0; i < demo.beats->count(); ++i) {
                TBeat beat;
                demo.beats->get(i, beat);
                beat.startTime += offset;
                if (beat.startTime < seconds)
                    study->m_beatFile->append(beat);
            }
    }

    TResult* result(const std::string& name) { return study->m_results->find(name.c_str()); }
    TResultArray* array(const std::string& name)
    {
        return dynamic_cast<TResultArray*>(result(name));
    }
    TResultTrend* trend(const std::string& name)
    {
        return dynamic_cast<TResultTrend*>(result(name));
    }
    // Replaces the study's protocol. The returned reference survives the move because only
    // ownership changes hands; one from an earlier call must not be used afterwards.
    TProtocol& protocol(int type)
    {
        auto p = std::make_unique<TProtocol>();
        p->setType(type);
        p->m_name = "Bruce";
        TProtocol& ref = *p;
        study->m_protocol = std::move(p);
        return ref;
    }
    void addEvent(double position, const char* text, bool print = true)
    {
        TEvent* e = study->m_events->add();
        e->position = position;
        e->setText(text);
        e->print = print;
    }
    // Saved, closed and opened again: the report reads what the store keeps.
    void reopen()
    {
        // The id is read first because study is not to be used once closed.
        const int id = study->m_id;
        store->saveStudy(study);
        store->closeStudy(study);
        study = store->openStudy(id);
    }
};
