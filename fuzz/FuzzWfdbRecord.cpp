// The WFDB reader of the analysis tools. The input holds three parts (see
// fuzz::Parts): the header "f.hea", the signal file "f.dat" and the
// annotation file "f.atr". Only the reader's own refusal is an answer;
// anything else it throws (length_error, bad_alloc) escapes and is a crash.
#include "FuzzSupport.h"
#include "TWfdbRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Parts parts(data, size);
    for (const char* name : { "f.hea", "f.dat", "f.atr" }) {
        const QByteArray part = parts.next();
        if (!fuzz::writeFile(fuzz::scratchFile(name),
                reinterpret_cast<const uint8_t*>(part.constData()),
                static_cast<size_t>(part.size())))
            return 0;
    }
    try {
        TWfdbRecord record(fuzz::local8(fuzz::scratchFile("f")));
        for (int c = 0; c < static_cast<int>(record.channels().size()); ++c) {
            if (record.frameCount() > 0) {
                (void)record.physical(c, 0);
                (void)record.physical(c, record.frameCount() - 1);
            }
        }
    } catch (const TWfdbRecord::Error&) {
    }
    try {
        // Annotations are read without the samples in the tools too.
        TWfdbRecord record(fuzz::local8(fuzz::scratchFile("f")));
        for (const TWfdbRecord::Annotation& a : record.readAnnotations("atr"))
            (void)TWfdbRecord::codeLabel(a.code);
    } catch (const TWfdbRecord::Error&) {
    }
    return 0;
}
