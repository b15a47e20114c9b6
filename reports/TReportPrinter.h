#pragma once

#include <functional>

class TReportEngine;

// The one way a report reaches the default system printer, replaced by tests
// (a PDF file, a recording printer). Returns whether anything was printed.
using TReportPrintFunction = std::function<bool(TReportEngine& engine)>;

// An empty function restores the system printer. Set it before any report
// prints: the stage report prints on a pool thread.
void setReportPrinter(TReportPrintFunction print);
bool printOnDefaultPrinter(TReportEngine& engine);

// The report templates, logo and icons under ":/res/"; safe to call often.
void registerReportResources();
