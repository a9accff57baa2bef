#pragma once
// The commissioning report as a PDF: the report's HTML laid out by Qt's rich
// text on A4 pages, the module picture painted from the same shapes as the
// SVG, a header and "第 N 页，共 M 页" on every page, and the Chinese font
// embedded. Needs a QGuiApplication. The window links it; kv7200 loads it as
// the module kv7200-pdf only for `report -o FILE.pdf`.
#include "commission/HeatMap.h"
#include "commission/PdfEntry.h"
#include "commission/Report.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

class QPainter;
class QTextDocument;

namespace kvpdf
{

// The family the report is set in; its glyphs cover the Chinese texts.
inline constexpr const char* kReportFont = "WenQuanYi Micro Hei";

// Where the report's family is not installed (Windows), sets the system's
// Chinese family in for it (common/ChineseFont.h): Microsoft YaHei, else
// SimSun, else any with Chinese glyphs. Returns the family the report gets,
// empty when the system has no Chinese font. Needs a QGuiApplication.
QString useChineseReportFont();

// The PDF's bytes into `pdf`; the error, or empty.
[[nodiscard]] QString renderReportPdf(const kv::ReportModel& report, QByteArray& pdf);
// Writes the PDF through a temporary file and a rename; the error, or empty.
[[nodiscard]] QString writeReportPdf(const kv::ReportModel& report, const QString& path);

// Any report's HTML laid out so: A4, a header line and "第 N 页，共 M 页" on every
// page, the Chinese font embedded. `html` gives the page's HTML for the body's
// width in pixels, after adding to the document any image the HTML names.
struct HtmlPdfPage {
    QString title;
    QString creator;
    QString header;
    bool landscape = false;
};
using PageHtml = std::function<QString(QTextDocument& doc, qreal width)>;
[[nodiscard]] QString renderHtmlPdf(const HtmlPdfPage& page, const PageHtml& html, QByteArray& pdf);
[[nodiscard]] QString writeHtmlPdf(const QString& path, const HtmlPdfPage& page, const PageHtml& html);

// Paints the picture's shapes in its own coordinates (one unit a pixel at 96 dpi).
void paintHeatMap(QPainter& painter, const kv::HeatPicture& map);
[[nodiscard]] QImage heatMapImage(const kv::HeatPicture& map, qreal scale);

} // namespace kvpdf
