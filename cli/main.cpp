// kv7200: the service tool's command-line twin. QtCore and QtSerialPort
// only, no plugins, so that it starts about as fast as a plain C program.
#include "Commands.h"
#include "Options.h"
#include "PdfPlugin.h"
#include "settings/DefaultSettingsDir.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <variant>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char* argv[])
{
#ifdef Q_OS_WIN
    SetConsoleOutputCP(CP_UTF8);
#endif
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kv7200"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KV_VERSION));

    const QStringList args = kvcli::argumentsAsGiven(argc, argv);
    kvcli::setCommandLabel(kvcli::commandOf(args));
    if (args.size() == 1 && args.first() == QLatin1String("--version")) {
        std::printf("kv7200 %s\n", KV_VERSION);
        return kvcli::kExitOk;
    }
    const kvcli::CommandLine cl =
        kvcli::readCommandLine(args, kvlink::settingsDir(QString(), QCoreApplication::applicationDirPath()));
    if (!cl.invocation) {
        kvcli::report(cl.error);
        return cl.status;
    }
    const kvcli::Invocation& inv = *cl.invocation;
    // A PDF report needs Qt Gui's application object, which only its module can make.
    const auto* summary = std::get_if<kvcli::SummaryOptions>(&inv);
    if (const auto* r = std::get_if<kvcli::ReportOptions>(&inv);
        (r && r->form == kv::ReportForm::Pdf) || (summary && summary->pdf())) {
        QString error;
        if (!kvcli::loadPdfModule(error)) {
            kvcli::report(error);
            return kvcli::kExitUsage;
        }
        app.reset();
        app.reset(kvcli::makePdfApplication(argc, argv, error));
        if (!app) {
            kvcli::report(error);
            return kvcli::kExitUsage;
        }
        QCoreApplication::setApplicationName(QStringLiteral("kv7200"));
        QCoreApplication::setApplicationVersion(QStringLiteral(KV_VERSION));
    }
    try {
        const int status = std::visit([](const auto& o) { return kvcli::run(o); }, inv);
        std::fflush(stdout);
        return status;
    } catch (const kvcli::ArgError& e) { // a file found unusable once the command runs
        kvcli::report(e.message);
        return kvcli::kExitUsage;
    }
}
