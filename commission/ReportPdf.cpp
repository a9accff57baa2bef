#include "commission/ReportPdf.h"

#include "common/ChineseFont.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>

namespace kvpdf
{

namespace
{

const QString kPictureName = QStringLiteral("kv-picture");
// Rich text measures in pixels at 96 dpi, as CSS does; the PDF is set up alike.
constexpr int kDpi = 96;
// The picture is drawn at four times its size, for print.
constexpr qreal kPictureScale = 4;

QColor colourOf(const std::string& hex)
{
    return QColor(QString::fromStdString(hex));
}

} // namespace

void paintHeatMap(QPainter& p, const kv::HeatPicture& map)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QFont f(QString::fromLatin1(kReportFont));
    for (const kv::HeatRect& r : map.rects) {
        const QRectF rect(r.x, r.y, r.w, r.h);
        p.fillRect(rect, colourOf(r.fill));
        if (!r.stroke.empty()) {
            p.setPen(QPen(colourOf(r.stroke), r.strokeWidth));
            p.setBrush(Qt::NoBrush);
            p.drawRect(rect);
        }
        if (!r.symbol.empty()) {
            f.setPixelSize(10);
            f.setBold(true);
            p.setFont(f);
            p.setPen(colourOf(r.symbolColour));
            p.drawText(rect, Qt::AlignCenter, QString::fromStdString(r.symbol));
        }
    }
    f.setBold(false);
    p.setPen(Qt::black);
    for (const kv::HeatText& t : map.texts) {
        f.setPixelSize(int(t.size));
        p.setFont(f);
        const QString text = QString::fromStdString(t.text);
        const qreal w = p.fontMetrics().horizontalAdvance(text);
        const qreal x = t.anchor == kv::HeatText::Middle ? t.x - w / 2
                        : t.anchor == kv::HeatText::End  ? t.x - w
                                                         : t.x;
        p.drawText(QPointF(x, t.y), text);
    }
    p.restore();
}

QString useChineseReportFont()
{
    const QString report = QString::fromLatin1(kReportFont);
    std::vector<std::string> available;
    std::vector<std::string> withChinese;
    for (const QString& family : QFontDatabase::families()) {
        if (family.compare(report, Qt::CaseInsensitive) == 0)
            return family;
        available.push_back(family.toStdString());
        if (QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
            withChinese.push_back(family.toStdString());
    }
    const QString family = QString::fromStdString(kv::chooseChineseFamily(available, withChinese));
    if (!family.isEmpty())
        QFont::insertSubstitution(report, family);
    return family;
}

QImage heatMapImage(const kv::HeatPicture& map, qreal scale)
{
    QImage image(QSize(int(map.width * scale + 0.5), int(map.height * scale + 0.5)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.scale(scale, scale);
    paintHeatMap(p, map);
    return image;
}

QString renderReportPdf(const kv::ReportModel& report, QByteArray& pdf)
{
    HtmlPdfPage page;
    page.title = QStringLiteral("KV7200 调试记录 %1").arg(QString::fromStdString(report.info.site));
    page.creator = QString::fromStdString(report.info.tool);
    page.header =
        QStringLiteral("KV7200 调试记录  %1  %2")
            .arg(QString::fromStdString(report.info.site), QString::fromStdString(report.info.date));
    return renderHtmlPdf(
        page,
        [&](QTextDocument& doc, qreal width) {
            kv::ReportHtmlOptions options;
            options.inlinePicture = false;
            options.pictureSource = kPictureName.toStdString();
            options.pictureMaxWidth = width - 8;
            const kv::HeatPicture map = kv::moduleHeatMap(report.survey, report.findings, report.names);
            doc.addResource(QTextDocument::ImageResource, QUrl(kPictureName),
                            heatMapImage(map, kPictureScale));
            return QString::fromStdString(kv::reportHtml(report, options));
        },
        pdf);
}

namespace
{

QString saveWhole(const QString& path, const QByteArray& pdf)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        return QStringLiteral("无法写入%1：%2").arg(path, file.errorString());
    return {};
}

} // namespace

QString writeReportPdf(const kv::ReportModel& report, const QString& path)
{
    QByteArray pdf;
    const QString error = renderReportPdf(report, pdf);
    return error.isEmpty() ? saveWhole(path, pdf) : error;
}

QString writeHtmlPdf(const QString& path, const HtmlPdfPage& sheet, const PageHtml& html)
{
    QByteArray pdf;
    const QString error = renderHtmlPdf(sheet, html, pdf);
    return error.isEmpty() ? saveWhole(path, pdf) : error;
}

QString renderHtmlPdf(const HtmlPdfPage& sheet, const PageHtml& html, QByteArray& pdf)
{
    pdf.clear();
    QBuffer file(&pdf);
    file.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&file);
        writer.setResolution(kDpi);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                         sheet.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                         QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        writer.setTitle(sheet.title);
        writer.setCreator(sheet.creator);

        const QRectF page = writer.pageLayout().paintRectPixels(kDpi);
        QTextDocument doc;
        QFont font(QString::fromLatin1(kReportFont));
        font.setPixelSize(12);
        doc.setDefaultFont(font);
        doc.setHtml(html(doc, page.width()));

        // The body leaves room for a header and a footer line on every page.
        const qreal band = 22;
        const QSizeF body(page.width(), page.height() - 2 * band);
        doc.documentLayout()->setPaintDevice(&writer);
        doc.setPageSize(body);
        const int pages = doc.pageCount();

        QPainter p;
        if (!p.begin(&writer))
            return QStringLiteral("无法生成PDF");
        QFont small = font;
        small.setPixelSize(10);
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                writer.newPage();
            p.setFont(small);
            p.setPen(QColor(80, 80, 80));
            p.drawText(QRectF(0, 0, page.width(), band - 6), Qt::AlignLeft | Qt::AlignVCenter, sheet.header);
            p.drawLine(QPointF(0, band - 4), QPointF(page.width(), band - 4));
            p.drawText(QRectF(0, page.height() - band + 4, page.width(), band - 4), Qt::AlignCenter,
                       QStringLiteral("第 %1 页，共 %2 页").arg(i + 1).arg(pages));
            p.save();
            p.translate(0, band - i * body.height());
            QAbstractTextDocumentLayout::PaintContext ctx;
            ctx.clip = QRectF(0, i * body.height(), body.width(), body.height());
            ctx.palette.setColor(QPalette::Text, Qt::black);
            p.setClipRect(ctx.clip);
            doc.documentLayout()->draw(&p, ctx);
            p.restore();
        }
        if (!p.end())
            return QStringLiteral("无法生成PDF");
    }
    return {};
}

} // namespace kvpdf
