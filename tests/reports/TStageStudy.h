#pragma once

#include "TReportEngine.h"
#include "TReportPrinter.h"
#include "TReportStudyKit.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

// A stress study recorded from the demo ECG, with samples and beats added as
// the engine would: beats carry their R times along when the demo repeats.
struct TStageStudy
{
    TReportStudyKit kit { "Stress test", "Pérez", "María", 0 };
    int written = 0; // frames

    explicit TStageStudy(int seconds)
    {
        if (!kit.demo.signal)
            return;
        TProtocol& p = kit.protocol(TProtocol::Treadmill);
        p.addTreadmillStage(TStage::Rest, 20.0, 0.0, 0.0);
        p.addTreadmillStage(TStage::Exercise, 30.0, 2.7, 10.0);
        p.addTreadmillStage(TStage::Exercise, 30.0, 4.0, 12.0);
        for (int s = 0; s < 3; ++s) {
            kit.array("BPMPerStage")->set(s, 80 + 10 * s);
            kit.array("sysBPPerStage")->set(s, 120 + 10 * s);
            kit.array("diaBPPerStage")->set(s, 80);
        }
        record(seconds);
    }
    bool ready() const { return kit.demo.signal && kit.study; }

    // Appends up to `seconds` more of the demo, its beats and one ST point a second.
    void record(double seconds)
    {
        const int frames = kit.demo.signal->length();
        const int rate = TDemoRecording::Rate;
        const int channels = TDemoRecording::Channels;
        const int end = written + static_cast<int>(seconds * rate);
        std::vector<int16_t> chunk(channels * 500);
        while (written < end) {
            const int n = std::min({ 500, end - written, frames - written % frames });
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    chunk[i * channels + c] = static_cast<int16_t>(
                        kit.demo.signal->getSample(c, (written + i) % frames));
            kit.study->m_ecgFile->appendInterleaved(chunk.data(), n * channels * 2);
            const double pass = double(written / frames) * frames / rate;
            const double from = double(written % frames) / rate;
            const double to = from + double(n) / rate;
            for (int b = 0; b < kit.demo.beats->count(); ++b) {
                TBeat beat;
                kit.demo.beats->get(b, beat);
                if (beat.startTime >= from && beat.startTime < to) {
                    beat.shiftTime(pass);
                    kit.study->m_beatFile->append(beat);
                }
            }
            for (int s = static_cast<int>(std::ceil(double(written) / rate));
                 s < double(written + n) / rate; ++s)
                for (int c = 0; c < channels; ++c)
                    kit.trend("STLevelTrend(" + std::to_string(c) + ")")
                        ->append(s, 0.001 * s + 0.01 * c);
            written += n;
        }
        // As the monitor does before a stage print: the last, partial block counts.
        kit.study->m_ecgFile->updateBlocks(true);
    }
};

// The page is rendered into a PDF through the default-printer seam.
struct TPdfPrinter
{
    QString file;
    std::atomic<int> calls { 0 };
    std::atomic<bool> onPoolThread { false };
    explicit TPdfPrinter(const QString& pdf)
        : file(pdf)
    {
        setReportPrinter([this](TReportEngine& engine) {
            ++calls;
            onPoolThread = QThread::currentThread() != QCoreApplication::instance()->thread();
            return engine.printToPdf(file, false);
        });
    }
    ~TPdfPrinter() { setReportPrinter({}); }
};
