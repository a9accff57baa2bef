#include "PdfPlugin.h"

#include "commission/PdfEntry.h"
#include "settings/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace kvcli
{

namespace
{
kvpdf::PdfAppFn g_app = nullptr;
kvpdf::PdfWriteFn g_write = nullptr;
kvpdf::PdfHtmlWriteFn g_writeHtml = nullptr;

// Whole or not at all, under the name's own bytes.
bool savePdf(const QString& path, const QByteArray& pdf, QString& error)
{
    QString why;
    if (kvlink::saveWholeFile(path, pdf, &why))
        return true;
    error = QStringLiteral("cannot write %1: %2").arg(path, why);
    return false;
}
} // namespace

bool loadPdfModule(QString& error)
{
    // Only these two places: a module is code run with the user's rights.
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString name = QStringLiteral(KV_PDF_MODULE);
    QString path = bin.filePath(name);
    if (!QFileInfo::exists(path))
        path = QDir::cleanPath(bin.filePath(QStringLiteral(KV_PDF_MODULE_DIR) + QLatin1Char('/') + name));
    QLibrary module(path);
    g_app = reinterpret_cast<kvpdf::PdfAppFn>(module.resolve(kvpdf::kPdfAppEntry));
    g_write = reinterpret_cast<kvpdf::PdfWriteFn>(module.resolve(kvpdf::kPdfWriteEntry));
    g_writeHtml = reinterpret_cast<kvpdf::PdfHtmlWriteFn>(module.resolve(kvpdf::kPdfHtmlWriteEntry));
    if (g_app == nullptr || g_write == nullptr || g_writeHtml == nullptr) {
        error = QStringLiteral("the PDF report is not available (%1): it comes with the window's package "
                               "kv7200-tool; -o FILE.html writes the report without it")
                    .arg(module.errorString());
        return false;
    }
    return true;
}

QCoreApplication* makePdfApplication(int& argc, char** argv, QString& error)
{
    return g_app ? g_app(KV_VERSION, &argc, argv, &error) : nullptr;
}

bool writePdf(const kv::ReportModel& report, const QString& path, QString& error)
{
    if (g_write == nullptr) {
        error = QStringLiteral("the PDF module is not loaded");
        return false;
    }
    QByteArray pdf;
    return g_write(KV_VERSION, &report, &pdf, &error) && savePdf(path, pdf, error);
}

bool writeHtmlPdf(const QString& html, const QString& title, const QString& header, bool landscape,
                  const QString& path, QString& error)
{
    if (g_writeHtml == nullptr) {
        error = QStringLiteral("the PDF module is not loaded");
        return false;
    }
    QByteArray pdf;
    return g_writeHtml(KV_VERSION, &html, &title, &header, landscape, &pdf, &error) &&
           savePdf(path, pdf, error);
}

} // namespace kvcli
