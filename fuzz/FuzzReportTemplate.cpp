// The XML band report templates: loaded, then rendered to a PDF for three
// records (both passes: counting and drawing).
#include "FuzzReportSupport.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::guiApplication();
    const QString xml = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    TReportEngine engine;
    fuzz::answerValues(engine);
    if (!engine.loadTemplateText(xml))
        return 0;
    engine.recordCount = { 3 };
    engine.printToPdf(fuzz::scratchFile("out.pdf"), false);
    return 0;
}
