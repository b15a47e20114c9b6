// The study document reader, with a sound sample and beat file beside it so
// that the whole document is read (header, patient, events, results,
// protocol, echo scoring).
#include "FuzzSupport.h"
#include "TBeatFile.h"
#include "TEcgFile.h"
#include "TStudy.h"
#include "TStudyDocument.h"
#include "TStudyFileHeader.h"

#include <exception>

namespace {

QString documentPath()
{
    static const QString path = [] {
        TStudy study;
        study.m_ecgFile = std::make_unique<TEcgFile>(
            fuzz::local8(fuzz::scratchFile("doc.vxecg")), 3, 500, TEcgFile::HeaderSize, true);
        QByteArray header = ecgFileHeader(study);
        study.m_ecgFile->writeHeader(header.constData(), header.size());
        TBeatFile beats(study.m_ecgFile.get(), fuzz::local8(fuzz::scratchFile("doc.vxbeats")),
            TBeatFile::HeaderSize, true);
        QByteArray magic = beatsFileMagic();
        beats.writeHeader(magic.constData(), magic.size());
        return fuzz::scratchFile("doc.vxstudy");
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::application();
    const QString path = documentPath();
    if (!fuzz::writeFile(path, data, size))
        return 0;
    try {
        std::unique_ptr<TStudy> study = loadStudyDocument(fuzz::local8(path).c_str());
        if (study)
            (void)studyToJson(*study); // what the next save would write
    } catch (const std::exception&) {
        // The sample and beat files' own errors: a clear refusal.
    }
    return 0;
}
