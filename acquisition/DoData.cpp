#include "acquisition/DoData.h"

#include "acquisition/Decode.h"
#include "modbus/Hex.h"
#include "ui/Toolkit.h"

namespace kvwin
{

namespace
{
kv::ByteView view(const QByteArray& a)
{
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), std::size_t(a.size())};
}

void showValue(ValueBox* box, const QString& text, int color)
{
    // Each marks only its own rectangle for repaint, and only on a change.
    box->setText(text);
    box->setForeColor(color);
}
} // namespace

void DoData(Controls& c, const QByteArray& inx, quint8 /*Channelid*/, quint8 Sno, quint8 MaxLength)
{
    if (inx.size() < 6)
        return;
    const auto regs = kv::replyRegisters(view(inx), MaxLength);
    if (Sno >= 1 && Sno <= 10) {
        for (std::size_t k = 0; k < regs.size(); ++k) {
            ValueBox* box = c.grid->valueBox(Sno, int(k));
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
        ValueBox* box = c.grid->valueBox(group, k);
        if (!box)
            continue;
        box->setForeColor(kRed);
        if (empty)
            box->clear();
    }
}

} // namespace kvwin
