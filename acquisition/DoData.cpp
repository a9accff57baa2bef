#include "acquisition/DoData.h"

#include "acquisition/Decode.h"
#include "modbus/Hex.h"
#include "ui/Toolkit.h"

namespace kvwin {

namespace {
kv::ByteView view(const QByteArray& a)
{
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), std::size_t(a.size())};
}

// A box is touched only when its text or colour changes: setting either
// repaints the box and its palette change travels through the widget even
// when the value is the same, and cyclic readings mostly repeat themselves.
void showValue(QLineEdit* box, const QString& text, int color)
{
    if (box->text() != text)
        box->setText(text);
    if (foreColor(box) != color)
        setForeColor(box, color);
}
} // namespace

void DoData(Controls& c, const QByteArray& inx, quint8 /*Channelid*/, quint8 Sno, quint8 MaxLength)
{
    if (inx.size() < 6)
        return;
    const auto regs = kv::replyRegisters(view(inx), MaxLength);
    if (Sno >= 1 && Sno <= 10) {
        for (std::size_t k = 0; k < regs.size(); ++k) {
            QLineEdit* box = c.grid->valueBox(Sno, int(k));
            if (!box)
                continue; // the grid has fewer boxes than registers
            showValue(box, QString::fromStdString(kv::temperatureText(kv::decodeRaw(regs[k]))), kBlack);
        }
    }
    // The dump after the values: laying out its text is the slow part, and
    // the operator waits for the values.
    c.txtState->setPlainText(QString::fromStdString(kv::dumpText(view(inx))));
}

void MarkValuesStale(Controls& c, const FormState& s, int group, bool empty)
{
    for (int k = 0; k < s.SensorsPerChannel; ++k) {
        QLineEdit* box = c.grid->valueBox(group, k);
        if (!box)
            continue;
        if (foreColor(box) != kRed)
            setForeColor(box, kRed);
        if (empty && !box->text().isEmpty())
            box->clear();
    }
}

} // namespace kvwin
