#pragma once
// The entry points of the module kv7200-pdf, as kv7200 resolves them at run
// time. No Qt Gui here: the command-line tool includes this and links none.
#include "commission/Report.h"

#include <QByteArray>
#include <QString>

class QCoreApplication;

namespace kvpdf
{

// The module's entry points, resolved by kv7200 at run time. `build` is the
// version of the program that loads the module: another build's module is
// refused, since the report's layout may differ.
using PdfAppFn = QCoreApplication* (*)(const char* build, int* argc, char** argv, QString* error);
// They hand the PDF's bytes back: kv7200 writes the file itself, under the
// name exactly as given (a name that is no UTF-8 included).
using PdfWriteFn = bool (*)(const char* build, const kv::ReportModel* report, QByteArray* pdf,
                            QString* error);
// Any report's HTML (the daily summary) as a PDF in the same page layout.
using PdfHtmlWriteFn = bool (*)(const char* build, const QString* html, const QString* title,
                                const QString* header, bool landscape, QByteArray* pdf, QString* error);
inline constexpr const char* kPdfAppEntry = "kv7200_pdf_app";
inline constexpr const char* kPdfHtmlWriteEntry = "kv7200_pdf_write_html";
inline constexpr const char* kPdfWriteEntry = "kv7200_pdf_write";

} // namespace kvpdf
