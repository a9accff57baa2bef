// The kv7200-pdf module: kv7200 loads it for `report -o FILE.pdf` only, so a
// gateway without a desktop runs the command-line tool without Qt Gui.
#include "commission/ReportPdf.h"

#include <QGuiApplication>
#include <QImageWriter>

#include <cstring>

namespace
{

QtMessageHandler g_previous = nullptr;

bool sameBuild(const char* build, QString* error)
{
    if (build != nullptr && std::strcmp(build, KV_VERSION) == 0)
        return true;
    *error = QStringLiteral("the PDF module is of version %1, not %2")
                 .arg(QStringLiteral(KV_VERSION), QString::fromUtf8(build != nullptr ? build : "?"));
    return false;
}

} // namespace

// Qt Gui needs its own application object: kv7200 makes this one instead of
// its QCoreApplication. No display is needed or used.
extern "C" Q_DECL_EXPORT QCoreApplication* kv7200_pdf_app(const char* build, int* argc, char** argv,
                                                          QString* error)
{
    if (!sameBuild(build, error))
        return nullptr;
#ifdef Q_OS_WIN
    // Windows' own platform: it opens no window here, and its font database is
    // the one that knows the system's fonts (offscreen needs FreeType, which
    // Qt for Windows is built without).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows");
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // A shell without a session has no runtime directory; Qt says so, and a
    // report needs none: the note is left out, every other message kept.
    g_previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (!text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")) && g_previous)
                g_previous(type, context, text);
        });
    auto* app = new QGuiApplication(*argc, argv);
    qInstallMessageHandler(g_previous);
#ifdef Q_OS_WIN
    kvpdf::useChineseReportFont();
    // The PDF's pictures load the image plugins; loaded now, before the port's
    // wait threads run: wine crashes when a DLL is loaded while thread-pool
    // threads come and go (its per-thread TLS set-up for the new DLL).
    (void)QImageWriter::supportedImageFormats();
#endif
    return app;
}

extern "C" Q_DECL_EXPORT bool kv7200_pdf_write(const char* build, const kv::ReportModel* report,
                                               QByteArray* pdf, QString* error)
{
    if (!sameBuild(build, error))
        return false;
    *error = kvpdf::renderReportPdf(*report, *pdf);
    return error->isEmpty();
}

extern "C" Q_DECL_EXPORT bool kv7200_pdf_write_html(const char* build, const QString* html,
                                                    const QString* title, const QString* header,
                                                    bool landscape, QByteArray* pdf, QString* error)
{
    if (!sameBuild(build, error))
        return false;
    kvpdf::HtmlPdfPage page;
    page.title = *title;
    page.creator = QStringLiteral("kv7200 " KV_VERSION);
    page.header = *header;
    page.landscape = landscape;
    *error = kvpdf::renderHtmlPdf(
        page, [&](QTextDocument&, qreal) { return *html; }, *pdf);
    return error->isEmpty();
}
