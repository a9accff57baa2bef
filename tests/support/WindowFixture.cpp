#include "WindowFixture.h"

#include "ui/Toolkit.h"

#include <QFile>
#include <QTest>

namespace kvtest
{

WindowFixture::WindowFixture(const WindowOptions& options)
{
    if (options.comm)
        writeFile(QStringLiteral("comm.set"), *options.comm);
    if (options.modset)
        writeFile(QStringLiteral("ModSet.set"), *options.modset);
    QString map;
    if (options.sim) {
        if (m_sim.start(*options.sim))
            map += QStringLiteral("COM4=%1\n").arg(m_sim.device());
    } else if (options.fakePort > 0) {
        m_module = std::make_unique<FakeModule>();
        map += QStringLiteral("COM%1=%2\n").arg(options.fakePort).arg(m_module->path());
    }
    for (int port : options.extraPorts) {
        auto& m = m_extra[port];
        m = std::make_unique<FakeModule>();
        map += QStringLiteral("COM%1=%2\n").arg(port).arg(m->path());
    }
    if (!map.isEmpty())
        writeFile(QStringLiteral("ports.map"), map.toUtf8());
    m_frm = std::make_unique<kvwin::frmMain>(m_dir.path(), m_dialogs);
    if (options.load)
        m_frm->Form_Load();
}

WindowFixture::~WindowFixture()
{
    m_frm.reset(); // closes the port before the module goes
    m_module.reset();
    m_extra.clear();
    m_sim.stop();
}

QByteArray WindowFixture::readFile(const QString& name) const
{
    QFile f(m_dir.filePath(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WindowFixture::writeFile(const QString& name, const QByteArray& content) const
{
    QFile f(m_dir.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

QWidget* WindowFixture::member(const QString& name, int index) const
{
    for (QWidget* w : m_frm->findChildren<QWidget*>(name))
        if (kvwin::arrayIndex(w) == index)
            return w;
    return nullptr;
}

void WindowFixture::click(const QString& buttonName)
{
    auto* b = find<QPushButton>(buttonName);
    QVERIFY2(b, qPrintable(QStringLiteral("no button ") + buttonName));
    b->click();
}

kvwin::ValueBox* WindowFixture::value(int group, int k) const
{
    return m_frm->controls().grid->valueBox(group, k);
}

kvlink::Lamp WindowFixture::lamp() const
{
    return m_frm->controls().Picture2->front();
}

} // namespace kvtest
