#include "Summary.h"

#include "Commands.h"
#include "Options.h"
#include "PdfPlugin.h"

#include "alarm/DailySummary.h"
#include "common/BoundedFile.h"
#include "settings/WholeFile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <cstdio>

namespace kvcli
{

namespace
{

constexpr qint64 kPiece = qint64(1) << 20;

// Whole or not at all, under the name's own bytes (a GBK name stays GBK).
bool writeFile(const QString& path, const std::string& text, QString& error)
{
    return kvlink::saveWholeFile(path, QByteArrayView(text.data(), qsizetype(text.size())), &error);
}

} // namespace

SummaryOptions parseSummary(const QStringList& rest, const QString& programDir, QString& help)
{
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    p.addHelpOption();
    p.addOption(QCommandLineOption(
        QStringList{"o", "output"},
        "Write the summary here (default: the CSV on stdout): FILE.pdf the report as PDF (with the "
        "window's package), FILE.html as HTML, any other name the CSV.",
        "file"));
    p.addOption(QCommandLineOption(QStringList{"html"}, "Also write the report as HTML here.", "file"));
    p.addOption(QCommandLineOption(QStringList{"title"}, "The report's title (default 温度日报).", "text"));
    p.addOption(QCommandLineOption(
        QStringList{"config-dir"},
        "Where names-<address>.csv (the groups) and alarms-<address>.csv (the rules) are read.", "dir"));
    p.addPositionalArgument("recordings", "Recording CSV files or folders of them.", "FILE|DIR...");
    if (!p.parse(QStringList{QStringLiteral("kv7200")} + rest))
        throw ArgError{p.errorText()};
    if (p.isSet("help")) {
        QString options = p.helpText();
        options = options.mid(std::max<qsizetype>(0, options.indexOf(QStringLiteral("Options:"))));
        help = QStringLiteral(
                   "Usage: kv7200 summary [options] FILE|DIR...\n"
                   "Reads recordings (kv7200 read -f csv, or the window's recorder) and writes per day,\n"
                   "module and group (and the whole module): the count, min / max / mean of the sound\n"
                   "readings, the three hottest sensors, the largest rise within 24 hours and the alarms\n"
                   "the module's rules raise over the recording.\n\n") +
               options;
        return {};
    }
    SummaryOptions o;
    o.output = p.value("output");
    o.html = p.value("html");
    o.title = p.isSet("title") ? p.value("title") : QStringLiteral("温度日报");
    for (const QString& a : p.positionalArguments()) {
        const QFileInfo info(a);
        if (info.isDir()) {
            const QStringList csv = QDir(a).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
            for (const QString& f : csv)
                o.files << QDir(a).filePath(f);
        } else {
            o.files << a;
        }
    }
    if (o.files.isEmpty())
        throw ArgError{QStringLiteral("no recordings given (a CSV file or a folder of them)")};
    const QDir cfg(p.isSet("config-dir") ? p.value("config-dir") : programDir);
    static const QRegularExpression numbered(QStringLiteral("^(names|alarms)-([0-9]{1,3})\\.csv$"));
    for (const QString& f :
         cfg.entryList({QStringLiteral("names-*.csv"), QStringLiteral("alarms-*.csv")}, QDir::Files)) {
        const auto m = numbered.match(f);
        const int address = m.hasMatch() ? m.captured(2).toInt() : 0;
        if (address < 1 || address > 250)
            continue;
        if (m.captured(1) == QLatin1String("names")) {
            if (auto names = readNamesFile(cfg.filePath(f), false))
                o.names[address] = std::move(*names);
            continue;
        }
        const kv::BoundedRead r =
            kv::readBoundedFile(kvlink::nativePath(cfg.filePath(f)), kv::kMaxAlarmRulesBytes);
        if (!r.ok())
            throw ArgError{QStringLiteral("cannot read %1: it %2")
                               .arg(cfg.filePath(f), QString::fromStdString(r.error))};
        const kv::AlarmRulesRead rules = kv::readAlarmRules(r.text);
        if (!rules.error.empty())
            throw ArgError{
                QStringLiteral("%1: %2").arg(cfg.filePath(f), QString::fromStdString(rules.error))};
        o.rules[address] = rules.rules;
    }
    return o;
}

int run(const SummaryOptions& o)
{
    kv::DailySummary summary(o.names, o.rules);
    for (const QString& path : o.files) {
        // Under the name's own bytes, and never blocking on a FIFO.
        const kv::OpenedFile opened = kv::openRegularFile(kvlink::nativePath(path));
        QFile f(path);
        const bool open = opened.ok() && (opened.fd >= 0 ? f.open(opened.fd, QIODevice::ReadOnly,
                                                                  QFileDevice::AutoCloseHandle)
                                                         : f.open(QIODevice::ReadOnly));
        if (!open) {
#ifdef Q_OS_UNIX
            if (opened.fd >= 0)
                ::close(opened.fd);
#endif
            report(opened.ok() ? QStringLiteral("cannot read %1: %2").arg(path, f.errorString())
                               : QStringLiteral("cannot read %1: it %2")
                                     .arg(path, QString::fromStdString(opened.error)));
            return kExitUsage;
        }
        // Piece by piece: a month of readings need not fit in memory.
        while (!f.atEnd()) {
            const QByteArray piece = f.read(kPiece);
            if (piece.isEmpty() && f.error() != QFileDevice::NoError) {
                report(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
                return kExitUsage;
            }
            summary.feed(std::string_view(piece.constData(), std::size_t(piece.size())));
        }
        summary.endFile();
    }
    if (const std::size_t skipped = summary.skipped(); skipped > 0)
        report(QStringLiteral("%1 lines that are not whole readings were skipped").arg(skipped),
               Severity::Warning);
    const std::vector<kv::SummaryRow> rows = summary.rows();
    const kv::ReportForm form = kv::reportFormOf(o.output.toStdString());
    if (o.output.isEmpty()) {
        const std::string csv = kv::DailySummary::csv(rows);
        std::fwrite(csv.data(), 1, csv.size(), stdout);
    } else if (form == kv::ReportForm::Pdf) {
        QString error;
        if (!writeHtmlPdf(QString::fromStdString(kv::DailySummary::html(rows, o.title.toStdString())),
                          o.title, QStringLiteral("KV7200 %1").arg(o.title), true, o.output, error)) {
            report(error);
            return kExitUsage;
        }
    } else if (QString error;
               !writeFile(o.output,
                          form == kv::ReportForm::Html ? kv::DailySummary::html(rows, o.title.toStdString())
                                                       : kv::DailySummary::csv(rows),
                          error)) {
        report(QStringLiteral("cannot write %1: %2").arg(o.output, error));
        return kExitUsage;
    }
    if (QString error;
        !o.html.isEmpty() && !writeFile(o.html, kv::DailySummary::html(rows, o.title.toStdString()), error)) {
        report(QStringLiteral("cannot write %1: %2").arg(o.html, error));
        return kExitUsage;
    }
    return kExitOk;
}

} // namespace kvcli
