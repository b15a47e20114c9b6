// Field values of the report templates: the first line of the input is the
// number format, the rest the value text, evaluated as an expression, as a
// collected plain value and as a number to format.
#include "FuzzReportSupport.h"
#include "FuzzSupport.h"

#include <QDomNode>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::guiApplication();
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const int newline = input.indexOf(QLatin1Char('\n'));
    const QString format = newline < 0 ? QString() : input.left(newline);
    const QString value = newline < 0 ? input : input.mid(newline + 1);
    TReportEngine engine;
    fuzz::answerValues(engine);
    engine.setRecord(1, 0);
    (void)engine.evaluateField(QDomNode(), value, true, false, format);
    (void)engine.evaluateField(QDomNode(), value, false, true, format);
    (void)TReportEngine::formatNumber(value, format);
    return 0;
}
