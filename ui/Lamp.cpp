#include "ui/Lamp.h"

#include "ui/Twips.h"

#include <QPainter>
#include <QPixmap>

namespace kvwin
{

namespace
{
QPixmap lampPicture(const QColor& c)
{
    // 16 x 16, drawn stretched like the original pictures.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(6, 6), 9);
    g.setColorAt(0, c.lighter(170));
    g.setColorAt(1, c);
    p.setBrush(g);
    p.setPen(QPen(c.darker(160), 1));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return pm;
}

QLabel* makeImage(QWidget* parent, const char* name, const QColor& c, double widthTwips, const QString& state)
{
    auto* img = new QLabel(parent);
    img->setObjectName(QString::fromLatin1(name));
    // The colour in words, for those who cannot tell the colours apart or hear the window.
    img->setAccessibleName(state);
    img->setPixmap(lampPicture(c));
    img->setScaledContents(true);
    img->setGeometry(twRect(360, 0, widthTwips, 240));
    img->setToolTip(QStringLiteral("数据采集通讯状态指示"));
    return img;
}
} // namespace

StatusLamp::StatusLamp(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Picture2"));
    // Layout order: imgConnected over ImgYellow over imgNotConnected.
    m_notConnected = makeImage(this, "imgNotConnected", QColor(220, 30, 30), 225,
                               lampStateText(kvlink::Lamp::NotConnected));
    m_yellow = makeImage(this, "ImgYellow", QColor(240, 200, 0), 240, lampStateText(kvlink::Lamp::Yellow));
    m_connected =
        makeImage(this, "imgConnected", QColor(30, 170, 60), 240, lampStateText(kvlink::Lamp::Connected));
    bringToFront(kvlink::Lamp::Connected);
}

QString lampStateText(kvlink::Lamp lamp)
{
    switch (lamp) {
    case kvlink::Lamp::Connected:
        return QStringLiteral("运行状态：通讯中");
    case kvlink::Lamp::Yellow:
        return QStringLiteral("运行状态：等待响应");
    case kvlink::Lamp::NotConnected:
        return QStringLiteral("运行状态：未连接");
    }
    return {};
}

QLabel* StatusLamp::image(kvlink::Lamp lamp) const
{
    switch (lamp) {
    case kvlink::Lamp::Connected:
        return m_connected;
    case kvlink::Lamp::Yellow:
        return m_yellow;
    case kvlink::Lamp::NotConnected:
        return m_notConnected;
    }
    return m_connected;
}

void StatusLamp::bringToFront(kvlink::Lamp lamp)
{
    image(lamp)->raise();
    // The pictures behind are covered anyway; hidden, a screen reader does not
    // find three lamps "showing" and tells only the one that is seen.
    for (auto l : {kvlink::Lamp::Connected, kvlink::Lamp::Yellow, kvlink::Lamp::NotConnected})
        image(l)->setVisible(l == lamp);
    m_front = lamp;
    const QString state = lampStateText(lamp);
    if (accessibleName() != state)
        setAccessibleName(state);
}

} // namespace kvwin
