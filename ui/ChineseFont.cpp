#include "ui/ChineseFont.h"

#include "common/ChineseFont.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace kvwin
{

QString useChineseFont(QApplication& app)
{
    std::vector<std::string> available;
    std::vector<std::string> withChinese;
    for (const QString& family : QFontDatabase::families()) {
        available.push_back(family.toStdString());
        if (QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
            withChinese.push_back(family.toStdString());
    }
    const QString family = QString::fromStdString(kv::chooseChineseFamily(available, withChinese));
    if (family.isEmpty())
        return family;
    QFont f = QApplication::font();
    f.setFamily(family);
    app.setFont(f);
    // The report's font, where it is not installed.
    QFont::insertSubstitution(QStringLiteral("WenQuanYi Micro Hei"), family);
    return family;
}

} // namespace kvwin
