#pragma once
// The report's PDF is drawn with Qt Gui, which kv7200 does not link: the
// module kv7200-pdf (in the window's package) is loaded for `report -o
// FILE.pdf` only, and makes the program's application object, since Qt Gui
// needs its own.
#include "commission/Report.h"

#include <QString>

class QCoreApplication;

namespace kvcli
{

// Finds and loads the module (beside the program in a build tree, in the
// private library directory once installed); false with `error` when it is
// not there or is of another build. Needs the QCoreApplication.
[[nodiscard]] bool loadPdfModule(QString& error);
// After the QCoreApplication is gone: the module's QGuiApplication, or null.
[[nodiscard]] QCoreApplication* makePdfApplication(int& argc, char** argv, QString& error);
[[nodiscard]] bool writePdf(const kv::ReportModel& report, const QString& path, QString& error);
// A report's HTML (the daily summary) in the same page layout.
[[nodiscard]] bool writeHtmlPdf(const QString& html, const QString& title, const QString& header,
                                bool landscape, const QString& path, QString& error);

} // namespace kvcli
