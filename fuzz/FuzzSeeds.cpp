// Writes the seed corpora of the harnesses into <folder>/<target>/, made by
// the project's own writers so that the fuzzers start from real files:
//   fuzz-seeds <folder>
#include "FuzzSupport.h"
#include "QZipFileExtractor.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TEcgFile.h"
#include "TEchoScoring.h"
#include "TEventList.h"
#include "TLocalStudyStorage.h"
#include "TProtocolLibrary.h"
#include "TResultSet.h"
#include "TStudy.h"
#include "TStudyDocument.h"

#include <QBuffer>
#include <QJsonDocument>

#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

// Root of all corpora. main sets it before the first seed is written, since seed() builds its
// paths from it.
QString g_out;

// Creates the target's folder on demand and overwrites a seed of the same name. A failed open or a
// short write throws, which ends the run with exit code 1.
void seed(const char* target, const char* name, const QByteArray& bytes)
{
    QDir().mkpath(g_out + "/" + target);
    QFile file(g_out + "/" + target + "/" + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error(std::string("cannot write seed ") + target + "/" + name);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

// Packs bytes as fuzz::Parts::next() unpacks them, with the low byte of the length first: 300
// bytes (0x12c) begin with 2c 01 00 00. An empty part is four zero bytes.
QByteArray part(const QByteArray& bytes)
{
    QByteArray out(4, '\0');
    const quint32 n = static_cast<quint32>(bytes.size());
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return out + bytes;
}

// A short stress test with every part of a document filled.
TStudyInfo recordStudy(TLocalStudyStorage& store)
{
    TStudyInfo info;
    info.lastName = "Pérez";
    info.firstName = "Ana";
    info.studyDateTime = "20261218195000";
    info.studyType = "Stress test";
    info.samplingRate = 500;
    info.channelCount = 3;
    info.channelNames = "II,V2,V5";
    info.resolution = 16;
    info.gain = 5.0;
    // studySeeds builds its file paths from info.baseFilename and exports by info.id. Neither is
    // set above, so it relies on createStudy to fill them in.
    TStudy* study = store.createStudy(info);
    std::vector<int16_t> frames(3 * 5000);
    // i runs over all channels together: 15000 values are 5000 frames of three, ten seconds at 500
    // Hz. The beats and trends below stay inside that time.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<int16_t>(800 * std::sin(0.01 * double(i)));
    // The length is given in bytes, two for each 16-bit sample, so 30000 here.
    study->m_ecgFile->appendInterleaved(frames.data(), static_cast<int>(2 * frames.size()));
    for (int i = 0; i < 6; ++i) {
        TBeat beat(i, study->m_ecgFile.get());
        beat.startTime = 0.8 * i;
        beat.duration = 0.6;
        study->m_beatFile->append(beat);
    }
    // Leaves one record with the deleted mark, so the beat file seed holds both states.
    study->m_beatFile->markDeleted(2);
    TResultSet& r = *study->m_results;
    for (int i = 0; i < 8; ++i) {
        r.m_BPMTrend->append(0.8 * i, 72.5 + i);
        r.m_STLevelTrend[1]->append(0.8 * i, -0.05 * i);
    }
    r.m_BPMPerStage->m_values = { 70, 95, 130 };
    r.m_maxBPM->m_value = 131.25;
    TEvent* event = study->m_events->add();
    event->setText("Dolor torácico");
    event->position = 2.5;
    event->duration = 1.0;
    event->print = false;
    study->m_protocol = std::make_unique<TProtocol>(builtInProtocols().at("Bruce"));
    study->m_echoScoring = std::make_unique<TEchoScoring>();
    study->m_echoScoring->setScore(1, "ApicalAnterior", 2);
    study->setRiskFactor("Smoker", true, "20/day");
    study->setProperty("patient/weight", "72.5");
    study->setProperty("conclusion", "Normal");
    // The files are read back from disk by studySeeds, so the study must be saved and closed
    // before this function returns. The pointer is not used after closeStudy.
    store.saveStudy(study);
    store.closeStudy(study);
    return info;
}

void studySeeds(const QString& work)
{
    const QString root = work + "/root";
    const QString shared = work + "/shared";
    QDir().mkpath(shared);
    TLocalStudyStorage store(root);
    TStudyInfo info = recordStudy(store);
    const QString base = root + "/" + QString::fromStdString(info.baseFilename);

    const QByteArray document = contents(base + ".vxstudy");
    seed("study_document", "study-v2", document);
    {
        // Reads the saved document back and writes the same study as the VXSTUDY1 tag followed
        // directly by compact JSON, so both seeds describe one study. The inner block frees the
        // loaded study before the export below.
        std::unique_ptr<TStudy> study = loadStudyDocument(fuzz::local8(base + ".vxstudy").c_str());
        if (!study)
            throw std::runtime_error("the seed study does not read back");
        seed("study_document", "study-v1",
            "VXSTUDY1" + QJsonDocument(studyToJson(*study)).toJson(QJsonDocument::Compact));
    }
    seed("sample_file", "samples", contents(base + ".vxecg"));
    seed("beat_file", "beats", contents(base + ".vxbeats"));
    // Nothing here writes this file, so the seed depends on the store having put it under its
    // root. If it is absent, contents() throws.
    seed("protocol_library", "built-in", contents(root + "/data/protocols.json"));

    store.exportStudy(info.id, fuzz::local8(shared).c_str());
    const QString archive = shared + "/" + QString::fromStdString(info.baseFilename) + ".vxz";
    seed("exchange_archive", "study", contents(archive));
    QByteArray members;
    QZipFileExtractor zip(archive);
    // The parts carry no names, so this order must match the list in FuzzExchangeMembers.cpp. If
    // two names were swapped, the harness would store each member under the other's name.
    for (const char* name : { "vxstudy", "vxecg", "vxbeats", "info" }) {
        QBuffer buffer;
        if (!zip.readFile(name, &buffer))
            throw std::runtime_error(std::string("the seed archive lacks ") + name);
        members += part(buffer.data());
    }
    seed("exchange_members", "study", members);
}

// Format 212 and 16 records of two signals, as the PhysioNet databases hold them.
void wfdbSeeds()
{
    QByteArray f212;
    QByteArray f16;
    for (int t = 0; t < 360; ++t) {
        // The mask keeps the low 12 bits of the two's complement value. At t = 0, a is 0 and b is
        // -300, which becomes 3796 (0xed4).
        const int a = static_cast<int>(400 * std::sin(0.1 * t)) & 0xfff;
        const int b = static_cast<int>(-300 * std::cos(0.1 * t)) & 0xfff;
        // Two 12-bit samples share three bytes: the low byte of a, then both high nibbles with b's
        // in the upper half, then the low byte of b. For 0 and 0xed4 that gives 00 e0 d4.
        f212 += static_cast<char>(a & 0xff);
        f212 += static_cast<char>(((a >> 8) & 0x0f) | ((b >> 4) & 0xf0));
        f212 += static_cast<char>(b & 0xff);
        for (int v : { a, b }) {
            // Restores the sign that the mask removed, so the 16-bit file holds the same signal:
            // 3796 becomes -300 and is written as d4 fe, low byte first.
            const int s = v >= 2048 ? v - 4096 : v;
            f16 += static_cast<char>(s & 0xff);
            f16 += static_cast<char>((s >> 8) & 0xff);
        }
    }
    // One N beat with an aux text, then the end mark.
    const QByteArray annotations("\x2c\x04\x02\xfc"
                                 "ab\x00\x00",
        8);
    // Three parts in the order FuzzWfdbRecord.cpp takes them: header, signals, annotations. The
    // harness stores the second as "f.dat", so the signal lines must use that name.
    seed("wfdb_record", "format212",
        part("f 2 360 360\nf.dat 212 200 11 1024\nf.dat 212 200(0)/mV 11 1024\n") + part(f212)
            + part(annotations));
    seed("wfdb_record", "format16",
        part("# comment\nf 2 250/360 360 0:0:0\nf.dat 16+0 100 16 0 0 0 0 MLII\n"
             "f.dat 16+0 100 16 0 0 0 0 V1\n")
            + part(f16) + part(annotations));
    // A signal file that is a folder on a disk (the scratch folder may be in
    // memory, where a folder's size reads small): its size is no size.
    seed("wfdb_record", "folder", part("f 1 360\n../../../tmp 16 200\n") + part("") + part(""));
}

// Frames of both ECG units: the three 10-byte blocks (status bytes, then
// big-endian samples), with electrodes on and off and samples at the rails.
void frameSeeds()
{
    // Builds one 10-byte block: two status bytes and four samples, high byte first. Only the low
    // 16 bits of a sample are kept, so -100 becomes ff 9c.
    auto block = [](int status, int spare, int s1, int s2, int s3, int s4) {
        QByteArray b;
        b += static_cast<char>(status);
        b += static_cast<char>(spare);
        for (int s : { s1, s2, s3, s4 }) {
            b += static_cast<char>((s >> 8) & 0xff);
            b += static_cast<char>(s & 0xff);
        }
        return b;
    };
    QByteArray ecg;
    QByteArray hr;
    for (int k = 0; k < 6; ++k) {
        // Of the six frames, the fourth sets the status bits and the last two sit at the rails;
        // the others rise in steps of 100.
        const int off = k == 3 ? 0xff : 0;
        // For -32768 the negated samples are 32768, which the block writes as 80 00, the same
        // bytes as -32768 itself.
        const int v = k == 4 ? 32767 : k == 5 ? -32768 : 100 * k;
        const QByteArray a = block(off, off, v, -v, v / 2, 3 * k);
        const QByteArray c = block(off, 0, v, v, -v, 7);
        const QByteArray d = block(off, 0, -v, v, 0, 0);
        // Adds up to 3 * (2 + 10) + 4 = 40 bytes, and the other unit's frame to 3 * (1 + 10) + 1 =
        // 34. The explicit lengths are needed because a zero byte would otherwise end the literal.
        ecg += QByteArray("\x01\xc0", 2) + a + QByteArray("\x02\xc0", 2) + c
            + QByteArray("\x03\xc0", 2) + d + QByteArray("\xb4\x00\x00\x00", 4);
        hr += QByteArray("\xc0", 1) + a + QByteArray("\xc0", 1) + c + QByteArray("\xc0", 1) + d
            + QByteArray("\xb4", 1);
    }
    seed("ecg_frames", "frames", ecg);
    seed("hr_frames", "frames", hr);
}

// Templates of the forms the report windows use: every band kind, labels
// with value references, page tags, aggregates, formats and highlighting.
void reportSeeds()
{
    // The value is escaped here, so a tag such as <Page> can stand in an XML attribute. extra goes
    // in as it is, so its caller must escape it, as the highlighting below does with &gt;.
    auto label = [](const char* value, const char* extra = "") {
        return QString("<TContainerField type=\"label\" left=\"0\" top=\"0\" width=\"700\" "
                       "height=\"30\" fontColor=\"rgba(0,0,0,255)\" value=\"%1\" %2/>")
            .arg(QString(value).toHtmlEscaped(), extra);
    };
    // extra and fields are filled in by one last call, so a percent sign followed by a digit
    // inside them is not taken for another placeholder.
    auto band = [](const char* type, int height, const QString& fields, const char* extra = "") {
        return QString("<ReportBand type=\"%1\" height=\"%2\" %3>%4</ReportBand>")
            .arg(type)
            .arg(height)
            .arg(extra, fields);
    };
    const QString page = QString("<Reports><Report pageWidth=\"840\" pageHeight=\"1188\" "
                                 "marginsLeft=\"40\" marginsRight=\"40\" marginsTop=\"40\" "
                                 "marginsBottom=\"40\" orientation=\"0\">%1</Report></Reports>");
    seed("report_template", "bands",
        page.arg(band("ReportTitle", 40, label("Prueba de esfuerzo"))
                + band("PageHeader", 30, label("page <Page> of <TotalPages>"))
                + band("MasterHeader", 20, label("HR"))
                + band("MasterData", 40,
                    label("[hr]",
                        "format=\"N# ###.##1\" "
                        "highlighting=\"[hr] &gt; 20;;bold=?1:0;fontColor=?rgba(255,0,0,255)\""))
                + band("DataGroupFooter", 30, label("subtotal <Sum([hr])>"), "showInGroup=\"1\"")
                + band("MasterFooter", 30, label("total <Sum([hr]) + [n]>"))
                + band("ReportSummary", 30, label("line <LineNo> <Date> <Time>"))
                + band("PageFooter", 30, label("<b>x</b>")))
            .toUtf8());
    // The harness splits at the first newline, with the number format before it and the value
    // after it. The "tags" seed begins with the newline and so has an empty format.
    seed("report_expression", "sum", "N# ###.##2\n<Sum([price]) + [qty]> EUR");
    seed("report_expression", "tags", "\nline <LineNo> [name] [amount] <Page>/<TotalPages>");
    seed("report_expression", "script", "N# ###,##x\n<'' + [v] + Math.max(1, 2)>");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds <folder>\n");
        return 2;
    }
    // The Qt application object comes first because the store and the file classes are used under
    // it, as in the harnesses.
    fuzz::application();
    g_out = QString::fromLocal8Bit(argv[1]);
    try {
        // The working folder is removed when the try block ends, by an exception too, so only the
        // corpora under g_out remain.
        QTemporaryDir work;
        studySeeds(work.path());
        wfdbSeeds();
        frameSeeds();
        reportSeeds();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
