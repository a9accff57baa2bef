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
} // namespace

void DoData(Controls& c, const QByteArray& inx, quint8 /*Channelid*/, quint8 Sno, quint8 MaxLength)
{
    if (inx.size() < 6)
        return;
    c.txtState->setPlainText(QString::fromStdString(kv::dumpText(view(inx))));
    const auto regs = kv::replyRegisters(view(inx), MaxLength);
    if (Sno < 1 || Sno > 10)
        return;
    for (std::size_t k = 0; k < regs.size(); ++k) {
        QLineEdit* box = c.grid->valueBox(Sno, int(k));
        if (!box)
            continue; // the grid has fewer boxes than registers
        box->setText(QString::fromStdString(kv::temperatureText(kv::decodeRaw(regs[k]))));
        setForeColor(box, kBlack);
    }
}

void MarkValuesStale(Controls& c, const FormState& s, int group, bool empty)
{
    for (int k = 0; k < s.SensorsPerChannel; ++k) {
        QLineEdit* box = c.grid->valueBox(group, k);
        if (!box)
            continue;
        setForeColor(box, kRed);
        if (empty)
            box->clear();
    }
}

} // namespace kvwin
