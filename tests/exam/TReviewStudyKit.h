/*
 * Tests use this kit to get a complete ECG study on disk without running a live recording. The
 * constructor sets up the folder, settings and store. The create methods then turn a per-channel
 * sample function into interleaved 16-bit frames, write them to the study, run beat detection in
 * one pass over a decimated copy and append the beats found. Both file loaders only decode their
 * bytes and go through the same path. Reopening needs a study created before it.
 */
#pragma once

#include "TBeatFile.h"
#include "TChannel.h"
#include "TDecimator.h"
#include "TEcgFile.h"
#include "TLocalStudyStorage.h"
#include "TMemoryBeatList.h"
#include "TShortRingSignal.h"
#include "TStudy.h"
#include "TWaveletQrsDetector.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
#include <memory>
#include <vector>

// A data root and settings in a temporary folder, the process-wide store
// pointing at it, and one resting study written through the store: its
// samples, and its beats as the engine's detector finds them.
struct TReviewStudyKit
{
    // Declared first so that it is destroyed last: the folder goes only after the store that works
    // inside it.
    QTemporaryDir dir;
    std::unique_ptr<TLocalStudyStorage> store;
    TStudy* study = nullptr;

    TReviewStudyKit()
    {
        // The path applies only to settings objects constructed afterwards, so it is set before
        // the first one is used.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        QSettings().clear();
        store = std::make_unique<TLocalStudyStorage>(dir.filePath("root"));
        // The kit keeps ownership. Keep one kit alive at a time: a second would replace this
        // pointer, and the first destroyed would null it for both.
        studyStorage = store.get();
    }
    ~TReviewStudyKit()
    {
        // Null when nothing was created; otherwise the study is closed while its store still
        // exists.
        if (study)
            store->closeStudy(study);
        studyStorage = nullptr;
    }

    // Channel c sample i = value(c, i); range: the signal spans -range .. +range mV.
    void create(const QStringList& names, int rate, int frames,
        const std::function<int(int, int)>& value, double range = 300.0)
    {
        TStudyInfo info;
        info.lastName = "Pérez";
        info.firstName = "María";
        info.studyType = "ECG";
        info.studyDateTime = "20261218093005";
        info.sampleFormat = "short";
        info.samplingRate = rate;
        info.channelCount = names.size();
        info.channelNames = names.join(",").toStdString();
        info.resolution = 16;
        info.gain = range;
        // Create once per kit, since a second call would replace the pointer without closing the
        // first study.
        study = store->createStudy(info);
        if (frames <= 0)
            return;

        const int channels = names.size();
        std::vector<int16_t> frame(static_cast<std::size_t>(channels) * frames);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                frame[static_cast<std::size_t>(i) * channels + c]
                    = static_cast<int16_t>(value(c, i));
        // The length is in bytes, two per sample: 14 channels of 500 frames give 7000 samples, so
        // 14000.
        study->m_ecgFile->appendInterleaved(frame.data(), static_cast<int>(frame.size() * 2));

        // The engine detects on a 250 Hz copy.
        TShortRingSignal copy(4096, frames, channels, rate);
        // The ring signal takes one pointer per channel, so the interleaved frames are split into
        // columns that must outlive the append.
        std::vector<std::vector<int16_t>> columns(channels, std::vector<int16_t>(frames));
        std::vector<int16_t*> pointers(channels);
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < frames; ++i)
                columns[c][i] = frame[static_cast<std::size_t>(i) * channels + c];
            pointers[c] = columns[c].data();
        }
        copy.appendChannels(pointers.data(), frames);
        TShortRingSignal analysis(4096, frames, channels, 250);
        // Integer division: 500 Hz gives a factor of 2. The rate must be a multiple of 250 for the
        // result to match the 250 Hz declared above.
        TDecimator decimator(rate / 250);
        decimator.setSource(&copy, 0);
        decimator.setDestination(&analysis);
        decimator.process();
        // Declared before the detector that is handed its address, so it is destroyed after it.
        TMemoryBeatList beats(&analysis, 100000);
        TWaveletQrsDetector detector;
        detector.setBeatList(&beats);
        detector.init(&analysis, 0.0, 0.0);
        detector.update();
        detector.clear();
        for (int i = 0; i < beats.count(); ++i) {
            TBeat beat;
            beats.get(i, beat);
            study->m_beatFile->append(beat);
        }
    }

    // The demo recording (14 channels of 16-bit frames at 500 Hz), repeated to seconds.
    bool createDemo(int seconds = 30)
    {
        QFile file(SOURCE_ROOT "/res/ecg500.dat");
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        // 14 channels of 2 bytes make 28 per frame; a trailing partial frame is dropped.
        const int frames = bytes.size() / 28;
        // Requires one second of signal, which also keeps the modulo below from dividing by zero.
        if (frames < 500)
            return false;
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        create({ "I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6", "CM5",
                   "CR5" },
            500, seconds * 500, [&](int c, int i) {
                // With 5000 frames in the file, frame 5001 wraps to 1, and channel 2 is read at
                // byte 2 * (14 + 2) = 32.
                return qFromLittleEndian<qint16>(data + 2 * ((i % frames) * 14 + c));
            });
        return true;
    }

    // A 12-lead LUDB record (format 16 at 500 Hz); false when it is not here.
    bool createLudb(const QString& record)
    {
        QFile file(QString(PHYSIONET_DIR) + "/ludb/" + record + ".dat");
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        const int frames = bytes.size() / 24;
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        // An empty file still leaves a study without samples behind, though the result is false.
        create({ "I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6" }, 500,
            frames,
            [&](int c, int i) { return qFromLittleEndian<qint16>(data + 2 * (i * 12 + c)); });
        return frames > 0;
    }

    // Saved, closed and opened again from the store.
    void reopen()
    {
        // Taken before the close, after which the old pointer is no longer used; callers must
        // fetch the study again too.
        const int id = study->m_id;
        store->saveStudy(study);
        store->closeStudy(study);
        study = store->openStudy(id);
    }
};
