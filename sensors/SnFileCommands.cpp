// "保存序列号" and "从文件导入": the serial-number text files.
#include "sensors/SensorCommands.h"

#include "common/BoundedFile.h"
#include "common/NumText.h"
#include "sensors/SnFormat.h"
#include "settings/WholeFile.h"
#include "ui/Toolkit.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace kvwin
{

namespace
{

const QString kCrLf = QStringLiteral("\r\n");
const QString kFormatMessage = QStringLiteral("输入的文件数据格式有误！请检查");
const QString kOpenTitle = QStringLiteral("打开文件");
// A real file is a few kilobytes; a huge file picked by mistake is read
// only this far (its counted lines would have to lie within it anyway).
constexpr qint64 kMaxFileBytes = 1 << 20;

std::string textOf(const QLineEdit* box)
{
    return box->text().toStdString();
}

QString trimSpaces(QString s)
{
    qsizetype from = 0, to = s.size();
    while (from < to && s[from] == u' ')
        ++from;
    while (to > from && s[to - 1] == u' ')
        --to;
    return s.mid(from, to - from);
}

} // namespace

bool writeSnFile(const QString& path, const std::string& content)
{
    return kvlink::saveWholeFile(path, QByteArrayView(content.data(), qsizetype(content.size())));
}

void SensorCommands::cmdSaveSn_Click()
{
    auto& c = m_ctx.c;
    disableReadingCycles();
    if (m_listRejected) {
        m_ctx.dialogs.message(
            QStringLiteral(
                "上次读取的序列号表应答校验错误，未采用；为免保存错误或过时的序列号，请重新读取后再保存"),
            kMsgOk);
        return;
    }

    // The count line takes the box's integer part, the number of lines the
    // box rounded (halves to even); both must fit the list.
    const std::string countText = textOf(c.TXTsensorID);
    const auto lines = kv::int16RoundEven(countText);
    const auto countLine = kv::floorNumber(countText);
    if (!lines || !countLine || *lines > kMaxListed) {
        m_ctx.dialogs.message(QStringLiteral("读取总数“%1”无法保存：应为不大于%2的数，请检查后再保存")
                                  .arg(c.TXTsensorID->text())
                                  .arg(kMaxListed),
                              kMsgOk);
        return;
    }

    FileDialogRequest request;
    request.initDir = txtFolder();
    request.filter = QStringLiteral("txt|*.txt");
    request.title = m_dialogTitle;
    request.overwritePrompt = true;
    request.requiredSuffix = QStringLiteral(".txt");
    const auto chosen = m_ctx.dialogs.showSave(request);
    if (!chosen)
        return;
    const QString path = withRequiredSuffix(*chosen, request.requiredSuffix);

    std::vector<std::string> entries;
    for (int i = 1; i <= *lines; ++i)
        entries.push_back(m_ctx.state.SensorSnList[std::size_t(i - 1)].toStdString());
    const std::string content = kv::snFileText(*countLine, entries);

    const bool written = writeSnFile(path, content);
    if (!written)
        m_ctx.dialogs.message(
            QStringLiteral("序列号保存失败：无法写入文件 %1").arg(QDir::toNativeSeparators(path)),
            kMsgWarning);
}

void SensorCommands::importFailed()
{
    m_ctx.dialogs.message(kFormatMessage, kMsgOk);
}

void SensorCommands::cmdOpenFile_Click()
{
    auto& c = m_ctx.c;
    auto& s = m_ctx.state;
    disableReadingCycles();

    FileDialogRequest request;
    request.initDir = txtFolder();
    request.filter = QStringLiteral("序列号文件 (*.txt)|*.txt|所有文件（*）|*.*");
    request.title = kOpenTitle;
    request.mustExist = true;
    m_dialogTitle = kOpenTitle;
    const auto chosen = m_ctx.dialogs.showOpen(request);
    if (!chosen) {
        importFailed();
        return;
    }

    // Read before anything is cleared: a file that cannot be opened leaves
    // the window as it was.
    // Only a regular file, found so before anything can block (a FIFO would, for good).
    const kv::OpenedFile opened = kv::openRegularFile(QFile::encodeName(*chosen).toStdString());
    QFile file;
    const bool open =
        opened.ok() &&
        (opened.fd >= 0 ? file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)
                        : (file.setFileName(*chosen), file.open(QIODevice::ReadOnly)));
    if (!open) {
        m_ctx.dialogs.message(
            QStringLiteral("无法打开文件 %1，请检查").arg(QDir::toNativeSeparators(*chosen)), kMsgOk);
        return;
    }
    // As much as there is: read(max) sets aside the whole megabyte first, and
    // a block that large, freed, made glibc serve later ones from the heap
    // (ui/Allocator.h).
    const qint64 size = file.size();
    kv::SnFieldReader reader(
        file.read(size > 0 ? std::min(size, kMaxFileBytes) : kMaxFileBytes).toStdString());
    file.close();

    c.txtSn->setText(QString());
    c.txtShowID->setText(QStringLiteral(" ") + kCrLf);

    // An empty file, or a count beyond 16 bits, has no count to go by.
    const auto count = reader.nextCount();
    if (!count) {
        importFailed();
        return;
    }
    s.ImportedSnCount = *count;

    c.txtSn->setFontBold(false);
    c.txtSn->setText(QStringLiteral("本次共导入") + QString::number(*count) + QStringLiteral("个序列号") +
                     kCrLf);

    for (int k = 1; k <= *count; ++k) {
        if (k >= static_cast<int>(s.ImportedSnList.size())) {
            importFailed();
            return;
        }
        const auto field = reader.next();
        if (!field) {
            importFailed();
            return;
        }
        s.ImportedSnList[std::size_t(k)] = QString::fromStdString(*field);
        c.txtShowID->appendText(QString::fromStdString(kv::format00(k)) + kCrLf);
        const auto valid = kv::judgeSnLine(*field);
        if (!valid) {
            importFailed();
            return;
        }
        c.txtSn->appendText(QStringLiteral("\"") + s.ImportedSnList[std::size_t(k)] + QStringLiteral("\"") +
                            (*valid ? kCrLf : QStringLiteral(" [无效]") + kCrLf));
        c.txtSn->select(1, int(c.txtSn->text().size()));
        c.txtSn->setSelBold(false);
        c.txtSn->setSelColor(kBlack);
    }

    if (!fillCheckWindow(1))
        importFailed();
}

bool SensorCommands::fillCheckWindow(long long k)
{
    const auto& list = m_ctx.state.ImportedSnList;
    if (k < 0 || k >= static_cast<long long>(list.size()))
        return false;
    const auto fields = kv::splitBlanks(list[std::size_t(k)].toStdString());
    for (std::size_t j = 0; j < 8; ++j) {
        if (j >= fields.size())
            return false;
        m_ctx.c.txtSenseSn[j]->setText(trimSpaces(QString::fromStdString(fields[j])));
    }
    return true;
}

} // namespace kvwin
