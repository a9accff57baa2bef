#include "app/frmMain.h"

#include "acquisition/AcquisitionCommands.h"
#include "acquisition/Decode.h"
#include "acquisition/DoData.h"
#include "acquisition/FailureNotes.h"
#include "alarmpage/AlarmPage.h"
#include "commission/CommissionPage.h"
#include "commission/GridNames.h"
#include "device/DeviceCommands.h"
#include "heatmap/HeatMapPage.h"
#include "monitor/MonitorPage.h"
#include "record/RecordPage.h"
#include "sensors/ReadInCommands.h"
#include "sensors/SensorCommands.h"
#include "serial/PortCommands.h"
#include "serial/PortList.h"
#include "settings/SettingsCommands.h"
#include "trend/TrendPanel.h"
#include "ui/Toolkit.h"
#include "ui/Twips.h"

#include <QCloseEvent>
#include <QFont>
#include <QPainter>
#include <QScrollBar>
#include <QTabBar>

namespace kvwin
{

namespace
{

// Places on a page are given from the tab control's corner; the page itself
// starts below the tab strip.
struct PagePlacer {
    QWidget* page;
    int offsetY;
    [[nodiscard]] QRect at(double l, double t, double w, double h) const
    {
        return twRect(l, t, w, h).translated(0, -offsetY);
    }
};

QGroupBox* makeFrame(QWidget* parent, const QString& name, const QString& caption, const QRect& place)
{
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(name);
    f->setGeometry(place);
    return f;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption, const QRect& place)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(place);
    return b;
}

// A caption and its text box; the caption is the box's buddy, so it is what
// assistive technology announces for the box.
QLineEdit* labelledBox(QWidget* frame, const QString& caption, const QString& name, const QString& text,
                       double labelLeft, double top, double labelWidth, double boxWidth,
                       Qt::Alignment align = Qt::AlignLeft)
{
    auto* box = makeTextBox(frame, name, text, twRect(labelLeft + labelWidth + 60, top, boxWidth, 315));
    box->setAlignment(align | Qt::AlignVCenter);
    auto* label = makeLabel(frame, caption, twRect(labelLeft, top + 30, labelWidth, 270), box);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return box;
}

QLabel* note(QWidget* frame, const QString& text, const QRect& place, bool red = false)
{
    auto* l = new QLabel(text, frame);
    l->setGeometry(place);
    l->setWordWrap(true);
    if (red)
        setForeColor(l, kRed);
    return l;
}

QPixmap aboutPicture()
{
    // A stylised module: a grey box with ten channel sockets.
    QPixmap pm(220, 140);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(70, 90, 110));
    p.setPen(QPen(QColor(30, 40, 50), 2));
    p.drawRoundedRect(QRectF(10, 20, 200, 100), 10, 10);
    p.setBrush(QColor(240, 200, 0));
    for (int i = 0; i < 10; ++i)
        p.drawEllipse(QRectF(22 + i * 19, 95, 12, 12));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(22);
    p.setFont(f);
    p.drawText(QRectF(10, 30, 200, 50), Qt::AlignCenter, QStringLiteral("KV7200"));
    return pm;
}

} // namespace

frmMain::frmMain(const QString& configDir, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_configDir(configDir), m_dialogs(dialogs),
      m_port(kvlink::PortResolver(configDir)),
      m_link(m_port, m_state.link, *this), m_ctx{m_state, m_c, m_link, m_port, m_dialogs, configDir},
      m_names(configDir)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kWindowCaption);
    m_port.setObjectName(QStringLiteral("MSComm1"));
    buildWindow();

    connect(&m_port, &kvlink::SerialPort::onComm, this, [this](int ev) { m_link.OnComm(ev); });
    connect(&m_port, &kvlink::SerialPort::portLost, this, [this] { onPortLost(); });

    m_portCommands = std::make_unique<PortCommands>(m_ctx);
    m_settingsCommands = std::make_unique<SettingsCommands>(m_ctx);
    m_acquisition = std::make_unique<AcquisitionCommands>(m_ctx);
    m_sensors = std::make_unique<SensorCommands>(m_ctx);
    m_readIn = std::make_unique<ReadInCommands>(m_ctx);
    m_device = std::make_unique<DeviceCommands>(m_ctx);

    // The two pages after the four: the line through the tap, readings from the acquisition.
    m_link.tap().add(&m_monitor->observer());
    connect(m_acquisition.get(), &AcquisitionCommands::readingTaken, m_record, &RecordPage::addReading);
    connect(m_acquisition.get(), &AcquisitionCommands::readingFailed, m_record, &RecordPage::addFailure);
    connect(&m_port, &kvlink::SerialPort::portLost, m_record, &RecordPage::portLost);

    // Why a channel's reading failed, beside its group on "数据查询".
    m_failureNotes = new FailureNotes(*m_c.grid, this);
    m_link.tap().add(m_failureNotes);
    connect(m_acquisition.get(), &AcquisitionCommands::readingTaken, m_failureNotes,
            &FailureNotes::readingTaken);
    connect(m_acquisition.get(), &AcquisitionCommands::readingFailed, m_failureNotes,
            &FailureNotes::readingFailed);
    connect(&m_port, &kvlink::SerialPort::portLost, m_failureNotes,
            [this] { m_failureNotes->portLost(m_state.ChannelCount); });

    // "温度分布": the same readings and failures; a cell clicked opens its trend.
    connect(m_acquisition.get(), &AcquisitionCommands::readingTaken, m_heatMap, &HeatMapPage::addReading);
    connect(m_acquisition.get(), &AcquisitionCommands::readingFailed, m_heatMap, &HeatMapPage::addFailure);
    connect(&m_port, &kvlink::SerialPort::portLost, m_heatMap, &HeatMapPage::portLost);
    connect(m_sensors.get(), &SensorCommands::snListRead, m_heatMap, &HeatMapPage::setSerialNumbers);
    connect(m_heatMap, &HeatMapPage::trendRequested, this, [this](int address, int channel, int position) {
        showTrendTab();
        m_record->trend().openSensor(address, channel, position);
    });
    // Both name sensors from the modules' names files.
    const auto name = [this](int address, int channel, int position) {
        return m_names.name(address, channel, position);
    };
    m_heatMap->setNameLookup(name);
    m_record->trend().setNameLookup(name);
    // "现场调试": its names reach the grid and the readings table; a finding leads to its sensor.
    m_gridNames = new GridNames(*m_c.grid, this);
    m_commission->setLineBusy([this] { return m_acquisition->isWaiting(); });
    connect(m_commission, &CommissionPage::readingTaken, m_record, &RecordPage::addReading);
    // The check's readings in the grid as well: a finding clicked shows its sensor's value, not "0".
    connect(m_commission, &CommissionPage::readingTaken, this, [this](const kv::ChannelReading& r) {
        if (r.channel < 1 || r.channel > 10 || r.start < 1)
            return;
        for (std::size_t k = 0; k < r.raw.size(); ++k)
            if (ValueBox* box = m_c.grid->valueBox(r.channel, r.start - 1 + int(k))) {
                box->setText(QString::fromStdString(kv::temperatureText(kv::decodeRaw(r.raw[k]))));
                box->setForeColor(kBlack);
            }
    });
    connect(m_commission, &CommissionPage::readingFailed, m_record, &RecordPage::addFailure);
    connect(m_commission, &CommissionPage::namesChanged, this, [this](const kv::SensorNames& names) {
        m_gridNames->setNames(names);
        m_record->readingsModel().setNames(names);
    });
    // The address "读取地址" found, taken for every page: "现场调试" as if typed into its box.
    connect(m_device.get(), &DeviceCommands::addressForEveryPage, this, [this](int address) {
        if (m_commission->running())
            return;
        m_commission->txtCheckAddress->setText(QString::number(address));
        emit m_commission->txtCheckAddress->editingFinished();
    });
    // "报警": the same readings through the rules; the tab counts what is not yet acknowledged.
    m_alarms->setNamesLookup([this](int address) { return m_names.table(address); });
    connect(m_acquisition.get(), &AcquisitionCommands::readingTaken, m_alarms, &AlarmPage::addReading);
    connect(m_acquisition.get(), &AcquisitionCommands::readingFailed, m_alarms, &AlarmPage::addFailure);
    const auto alarmTab = [this] {
        m_c.SSTab1->setTabText(m_c.SSTab1->indexOf(m_alarms->parentWidget()), m_alarms->tabText());
    };
    connect(m_alarms, &AlarmPage::alarmsChanged, this, alarmTab);
    alarmTab();
    // "温度分布" marks the places in alarm; its hover adds the group's figures and the alarms.
    m_heatMap->view().setNotesLookup([this](int address, int channel, int position) {
        return HeatMapView::PlaceNotes{m_alarms->standsAt(address, channel, position),
                                       m_alarms->placeLines(address, channel, position)};
    });
    connect(m_alarms, &AlarmPage::alarmsChanged, &m_heatMap->view(), [this] { m_heatMap->view().update(); });
    // "最新读数" marks them too, and the group view stands beside it.
    m_record->readingsModel().setAlarmLookup([this](int address, int channel, int position) {
        return m_alarms->standsAt(address, channel, position);
    });
    m_record->readingsModel().setAlarmWordsLookup([this](int address, int channel, int position) {
        return m_alarms->standingText(address, channel, position);
    });
    connect(m_alarms, &AlarmPage::alarmsChanged, this, [this] { m_record->readingsModel().alarmsChanged(); });
    // The grid of "数据查询" marks the module's places in alarm.
    const auto gridMarks = [this] {
        bool ok = false;
        const int address = m_c.txtStationID->text().trimmed().toInt(&ok);
        for (int g = 1; g <= 10; ++g)
            for (int k = 0; k < m_c.grid->boxCount(g); ++k)
                if (ValueBox* b = m_c.grid->valueBox(g, k)) {
                    const bool on = ok && m_alarms->standsAt(address, g, k + 1);
                    b->setAlarmMark(on, on ? m_alarms->standingText(address, g, k + 1) : QString());
                }
    };
    connect(m_alarms, &AlarmPage::alarmsChanged, this, gridMarks);
    connect(m_c.txtStationID, &QLineEdit::textChanged, this, gridMarks);
    m_alarms->tblGroups->show();
    m_record->tabRecord->addTab(m_alarms->tblGroups, QStringLiteral("分组"));
    connect(m_commission, &CommissionPage::sensorChosen, this,
            [this](int a, int ch, int pos) { showSensor(a, ch, pos, false); });
    connect(m_commission, &CommissionPage::trendWanted, this,
            [this](int a, int ch, int pos) { showSensor(a, ch, pos, true); });
}

frmMain::~frmMain() = default;

void frmMain::setCommandText(const QString& text)
{
    m_c.txtCommand->setText(text);
}

void frmMain::setStateText(const QString& text)
{
    m_c.txtState->setPlainText(text);
}

bool frmMain::showsStateText(const QString& text) const
{
    return m_c.txtState->toPlainText() == text;
}

void frmMain::showLamp(kvlink::Lamp lamp)
{
    m_c.Picture2->bringToFront(lamp);
}

void frmMain::stopCycles()
{
    m_c.Timer2->setEnabled(false);
    m_c.Timer7->setEnabled(false);
    m_c.Timer5->setInterval(0); // the paced run's own stop
}

void frmMain::onPortLost()
{
    // Nothing may tick on into a closed port: a tick would clear the message
    // within one interval and count readings that were never made.
    stopCycles();
    showLamp(kvlink::Lamp::NotConnected);
    // What the grid shows is no longer live.
    for (int g = 1; g <= std::min<int>(m_state.ChannelCount, 10); ++g)
        MarkValuesStale(m_c, m_state, g, false);
    const QString com = QStringLiteral("COM%1").arg(m_port.commPort());
    const QString device = m_port.deviceName();
    const QString port =
        device.isEmpty() || device == com ? com : QStringLiteral("%1（%2）").arg(com, device);
    setStateText(QStringLiteral("串口%1的设备已断开，循环读取和自动导入已停止。请检查连接，"
                                "设备恢复后点击“打开端口”重新打开")
                     .arg(port));
}

void frmMain::closeEvent(QCloseEvent* event)
{
    stopCycles();
    // A reading waiting inside an event pump finds the port closed and ends.
    m_port.close();
    QMainWindow::closeEvent(event);
}

void frmMain::buildWindow()
{
    setFixedSize(twRect(0, 0, 15765, 11115).size());
    // The controls sit at their places on one plain area covering the window.
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("frmMainArea"));
    setCentralWidget(area);

    m_c.SSTab1 = new QTabWidget(area);
    m_c.SSTab1->setObjectName(QStringLiteral("SSTab1"));
    m_c.SSTab1->setDocumentMode(true);
    m_c.SSTab1->setGeometry(twRect(0, 0, 15645, 11115));
    const QStringList captions{QStringLiteral("数据查询"), QStringLiteral("传感器操作"),
                               QStringLiteral("仪器设置"), QStringLiteral("关于软件")};
    std::array<QWidget*, 4> pages{};
    for (int i = 0; i < 4; ++i) {
        pages[std::size_t(i)] = new QWidget;
        pages[std::size_t(i)]->setObjectName(QStringLiteral("SSTab1Page%1").arg(i));
        m_c.SSTab1->addTab(pages[std::size_t(i)], captions[i]);
    }
    buildDataPage(pages[0]);
    buildSensorPage(pages[1]);
    buildSettingsPage(pages[2]);
    buildAboutPage(pages[3]);
    buildMonitorAndRecordPages();
    buildHeatMapPage();
    buildCommissionPage();
    buildAlarmPage();
    buildStatusFrame();

    m_c.Timer2 = new VbTimer(QStringLiteral("Timer2"), 3000, this);
    m_c.Timer7 = new VbTimer(QStringLiteral("Timer7"), 1000, this);
    m_c.Timer5 = new VbTimer(QStringLiteral("Timer5"), 0, this);
}

void frmMain::buildStatusFrame()
{
    // Lies over the tab control, seen with every page.
    m_c.Frame1 = makeFrame(centralWidget(), QStringLiteral("Frame1"), QStringLiteral("命令执行状态"),
                           twRect(120, 9120, 15375, 1815));
    m_c.txtCommand =
        makeTextBox(m_c.Frame1, QStringLiteral("txtCommand"), QString(), twRect(1080, 240, 10575, 315));
    m_c.txtCommand->setReadOnly(true);
    makeLabel(m_c.Frame1, QStringLiteral("发送命令:"), twRect(120, 270, 940, 270), m_c.txtCommand);
    m_c.txtState = new QPlainTextEdit(m_c.Frame1);
    m_c.txtState->setObjectName(QStringLiteral("txtState"));
    m_c.txtState->setGeometry(twRect(120, 600, 15135, 1095));
    m_c.txtState->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_c.txtState->setReadOnly(true);
    m_c.txtState->setAccessibleName(QStringLiteral("命令执行状态"));
    m_c.Frame1->raise();
}

void frmMain::buildDataPage(QWidget* page)
{
    const PagePlacer pp{page, m_c.SSTab1->tabBar()->sizeHint().height()};

    auto* f10 =
        makeFrame(page, QStringLiteral("Frame10"), QStringLiteral("MODBUS设置"), pp.at(120, 360, 11535, 735));
    m_c.txtStationID = labelledBox(f10, QStringLiteral("设备地址"), QStringLiteral("txtStationID"),
                                   QStringLiteral("2"), 120, 300, 900, 1000);
    m_c.txtStartID = labelledBox(f10, QStringLiteral("超始地址"), QStringLiteral("txtStartID"),
                                 QStringLiteral("1"), 2400, 300, 900, 1000);
    m_c.txtFunID = labelledBox(f10, QStringLiteral("功 能 码"), QStringLiteral("txtFunID"),
                               QStringLiteral("3"), 4680, 300, 900, 1000);
    m_c.txtChannel = labelledBox(f10, QStringLiteral("通道号"), QStringLiteral("txtChannel"),
                                 QStringLiteral("4"), 6960, 300, 900, 1000);
    m_c.txtDataLength = labelledBox(f10, QStringLiteral("数据长度"), QStringLiteral("txtDataLength"),
                                    QStringLiteral("2"), 9240, 300, 900, 1000);

    auto* f6 = makeFrame(page, QStringLiteral("Frame6"), QStringLiteral("运行状态指示"),
                         pp.at(11760, 360, 3735, 735));
    m_c.Picture2 = new StatusLamp(f6);
    m_c.Picture2->setGeometry(twRect(240, 330, 720, 300));
    auto* counterCaption = note(f6, QStringLiteral("计数"), twRect(1200, 360, 600, 270));
    m_c.lblCounter = new QLabel(QStringLiteral("0"), f6);
    m_c.lblCounter->setObjectName(QStringLiteral("lblCounter"));
    m_c.lblCounter->setGeometry(twRect(1860, 360, 1600, 270));
    counterCaption->setBuddy(m_c.lblCounter);

    m_c.Frame3 = new QWidget(page);
    m_c.Frame3->setObjectName(QStringLiteral("Frame3"));
    m_c.Frame3->setGeometry(pp.at(120, 1200, 15375, 6495));
    m_c.grid = std::make_unique<DisplayGrid>(m_c.Frame3);

    auto* f11 = makeFrame(page, QStringLiteral("Frame11"), QStringLiteral("单通道操作"),
                          pp.at(120, 7800, 7695, 1215));
    m_c.txtTimerSet[0] = labelledBox(f11, QStringLiteral("定时时长(ms)"), QStringLiteral("txtTimerSet"),
                                     QStringLiteral("1000"), 120, 480, 1300, 1000);
    setArrayIndex(m_c.txtTimerSet[0], 0);
    m_c.comDoOnce =
        makeButton(f11, QStringLiteral("comDoOnce"), QStringLiteral("单次"), twRect(3000, 420, 1300, 420));
    m_c.cmdOneM =
        makeButton(f11, QStringLiteral("cmdOneM"), QStringLiteral("循环"), twRect(4500, 420, 1300, 420));
    m_c.cmdStopOnce =
        makeButton(f11, QStringLiteral("cmdStopOnce"), QStringLiteral("停止"), twRect(6000, 420, 1300, 420));

    auto* f18 = makeFrame(page, QStringLiteral("Frame18"), QStringLiteral("4通道操作"),
                          pp.at(7920, 7800, 7575, 1215));
    m_c.txtTimerSet[1] = labelledBox(f18, QStringLiteral("定时时长(ms)"), QStringLiteral("txtTimerSet"),
                                     QStringLiteral("3000"), 120, 480, 1300, 1000);
    setArrayIndex(m_c.txtTimerSet[1], 1);
    m_c.cmdOnceDo1 =
        makeButton(f18, QStringLiteral("cmdOnceDo1"), QStringLiteral("单次"), twRect(3000, 420, 1300, 420));
    m_c.CmdReadDataCircle = makeButton(f18, QStringLiteral("CmdReadDataCircle"), QStringLiteral("循 坏"),
                                       twRect(4500, 420, 1300, 420));
    m_c.cmdStopCircle = makeButton(f18, QStringLiteral("cmdStopCircle"), QStringLiteral("停止"),
                                   twRect(6000, 420, 1300, 420));
    m_c.lblPassTime = note(f18, QString(), twRect(120, 900, 7300, 270));
    m_c.lblPassTime->setObjectName(QStringLiteral("lblPassTime"));
    m_c.lblPassTime->setWordWrap(false);
}

void frmMain::buildSensorPage(QWidget* page)
{
    const PagePlacer pp{page, m_c.SSTab1->tabBar()->sizeHint().height()};

    auto* view =
        makeFrame(page, QStringLiteral("frmView"), QStringLiteral("状态观察窗"), pp.at(120, 480, 6375, 8415));
    m_c.txtShowID = new RichTextBox(view);
    m_c.txtShowID->setObjectName(QStringLiteral("txtShowID"));
    m_c.txtShowID->setGeometry(twRect(240, 240, 375, 7335));
    m_c.txtShowID->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_c.txtShowID->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_c.txtShowID->setAccessibleName(QStringLiteral("序号"));
    m_c.txtShowID->hide();
    m_c.txtSn = new RichTextBox(view);
    m_c.txtSn->setObjectName(QStringLiteral("txtSn"));
    m_c.txtSn->setGeometry(twRect(600, 240, 5175, 7335));
    m_c.txtSn->setAccessibleName(QStringLiteral("状态观察窗"));
    // The numbers beside the lines: no wrapping in the narrow box, equal
    // margins so the lines stand side by side, and one scroll position for both.
    m_c.txtShowID->setLineWrapMode(QTextEdit::NoWrap);
    m_c.txtShowID->document()->setDocumentMargin(2);
    m_c.txtSn->document()->setDocumentMargin(2);
    connect(m_c.txtSn->verticalScrollBar(), &QScrollBar::valueChanged, m_c.txtShowID->verticalScrollBar(),
            &QScrollBar::setValue);
    m_c.cmdClearSn = makeButton(view, QStringLiteral("cmdClearSn"), QStringLiteral("清空观察窗"),
                                twRect(2160, 7740, 1800, 450));

    auto* f4 = makeFrame(page, QStringLiteral("Frame4"), QStringLiteral("传感器序列号自动搜索"),
                         pp.at(6720, 480, 8775, 975));
    m_c.txtSearchAdd = labelledBox(f4, QStringLiteral("地址"), QStringLiteral("txtSearchAdd"),
                                   QStringLiteral("1"), 120, 400, 600, 900, Qt::AlignHCenter);
    m_c.txtSearchChannel = labelledBox(f4, QStringLiteral("通道号"), QStringLiteral("txtSearchChannel"),
                                       QStringLiteral("1"), 1800, 400, 700, 900, Qt::AlignHCenter);
    m_c.txtSearchNum = labelledBox(f4, QStringLiteral("通道数"), QStringLiteral("txtSearchNum"),
                                   QStringLiteral("1"), 3560, 400, 700, 900, Qt::AlignHCenter);
    m_c.cmdAutoSearch = makeButton(f4, QStringLiteral("cmdAutoSearch"), QStringLiteral("自动搜索"),
                                   twRect(6600, 330, 1800, 450));
    m_c.cmdAutoSearch->setToolTip(
        QStringLiteral("对选定1个或多个通道进行序列号自动搜索并写入到模块序列号存储器"));

    auto* f9 = makeFrame(page, QStringLiteral("Frame9"), QStringLiteral("写传感器序列号"),
                         pp.at(6720, 1800, 8775, 1095));
    m_c.txtObjStationID = labelledBox(f9, QStringLiteral("地址"), QStringLiteral("txtObjStationID"),
                                      QStringLiteral("1"), 120, 300, 600, 900, Qt::AlignHCenter);
    m_c.txtObjChnid = labelledBox(f9, QStringLiteral("通道号"), QStringLiteral("txtObjChnid"),
                                  QStringLiteral("1"), 1800, 300, 700, 900, Qt::AlignHCenter);
    m_c.txtSensorReadID = labelledBox(f9, QStringLiteral("位置编号"), QStringLiteral("txtSensorReadID"),
                                      QStringLiteral("1"), 3560, 300, 900, 900, Qt::AlignHCenter);
    m_c.cmdAutoInput = makeButton(f9, QStringLiteral("cmdAutoInput"), QStringLiteral("手动读入"),
                                  twRect(6600, 240, 1800, 450));
    note(f9, QStringLiteral("操作前请确保传感器已接入到需要操作的设备指定通道"), twRect(240, 720, 8000, 300),
         true);

    auto* f13 = makeFrame(page, QStringLiteral("Frame13"), QStringLiteral("读传感器序列号"),
                          pp.at(6720, 3360, 8775, 1215));
    m_c.txtSta = labelledBox(f13, QStringLiteral("地址"), QStringLiteral("txtSta"), QStringLiteral("01"), 120,
                             480, 600, 900, Qt::AlignHCenter);
    m_c.txtChnId = labelledBox(f13, QStringLiteral("通道号"), QStringLiteral("txtChnId"),
                               QStringLiteral("01"), 1800, 480, 700, 900, Qt::AlignHCenter);
    m_c.TXTsensorID = labelledBox(f13, QStringLiteral("读取总数"), QStringLiteral("TXTsensorID"),
                                  QStringLiteral("20"), 3560, 480, 900, 900, Qt::AlignHCenter);
    m_c.cmdReadSensorID = makeButton(f13, QStringLiteral("cmdReadSensorID"), QStringLiteral("读序列号"),
                                     twRect(5700, 420, 1400, 450));
    m_c.cmdSaveSn = makeButton(f13, QStringLiteral("cmdSaveSn"), QStringLiteral("保存序列号"),
                               twRect(7200, 420, 1400, 450));

    auto* f16 = makeFrame(page, QStringLiteral("Frame16"), QStringLiteral("批量导入序列号到设备"),
                          pp.at(6720, 4920, 8835, 3915));
    auto* f2 = makeFrame(f16, QStringLiteral("Frame2"), QStringLiteral("序列号校对窗口"),
                         twRect(120, 300, 8595, 1335));
    auto* snCaption = note(f2, QStringLiteral("64位一线传感器序列号"), twRect(240, 300, 3000, 270));
    note(f2, QStringLiteral("(十六进制)"), twRect(3300, 300, 1500, 270));
    for (int j = 0; j < 8; ++j) {
        auto* b =
            makeTextBox(f2, QStringLiteral("txtSenseSn"), j == 0 ? QStringLiteral("40") : QStringLiteral("0"),
                        twRect(240 + j * 1035, 720, 900, 345));
        setArrayIndex(b, j);
        b->setAlignment(Qt::AlignCenter);
        b->setAccessibleName(QStringLiteral("64位一线传感器序列号 第%1字节").arg(j + 1));
        m_c.txtSenseSn[std::size_t(j)] = b;
    }
    snCaption->setBuddy(m_c.txtSenseSn[0]);
    m_c.txtInputAddid = labelledBox(f16, QStringLiteral("地址"), QStringLiteral("txtInputAddid"),
                                    QStringLiteral("1"), 120, 1860, 900, 900, Qt::AlignHCenter);
    m_c.txtObjChannelID = labelledBox(f16, QStringLiteral("通道号"), QStringLiteral("txtObjChannelID"),
                                      QStringLiteral("01"), 2160, 1860, 900, 900, Qt::AlignHCenter);
    m_c.txtObjSensorid = labelledBox(f16, QStringLiteral("传感器序号"), QStringLiteral("txtObjSensorid"),
                                     QStringLiteral("01"), 4200, 1860, 1100, 900, Qt::AlignHCenter);
    m_c.txtTimer5 = labelledBox(f16, QStringLiteral("定时时长"), QStringLiteral("txtTimer5"),
                                QStringLiteral("600"), 6440, 1860, 1000, 900, Qt::AlignHCenter);
    const double by = 2760, bw = 1500, bh = 450;
    m_c.cmdOpenFile =
        makeButton(f16, QStringLiteral("cmdOpenFile"), QStringLiteral("从文件导入"), twRect(240, by, bw, bh));
    m_c.cmdFirst =
        makeButton(f16, QStringLiteral("cmdFirst"), QStringLiteral("第一个"), twRect(1920, by, bw, bh));
    m_c.cmdWriteNext =
        makeButton(f16, QStringLiteral("cmdWriteNext"), QStringLiteral("下一个"), twRect(3600, by, bw, bh));
    m_c.cmdWriteAllSn = makeButton(f16, QStringLiteral("cmdWriteAllSn"), QStringLiteral("自动导入"),
                                   twRect(5280, by, bw, bh));
    m_c.cmdStopWrite =
        makeButton(f16, QStringLiteral("cmdStopWrite"), QStringLiteral("停止导入"), twRect(6960, by, bw, bh));
}

void frmMain::buildSettingsPage(QWidget* page)
{
    const PagePlacer pp{page, m_c.SSTab1->tabBar()->sizeHint().height()};

    auto* f5 =
        makeFrame(page, QStringLiteral("Frame5"), QStringLiteral("串口设置"), pp.at(120, 600, 15375, 1215));
    QStringList ports;
    for (int n = 1; n <= kvlink::kPortListSize; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    m_c.Combo1 = new VbCombo(QStringLiteral("Combo1"), ports, QStringLiteral("COM4"), f5);
    m_c.Combo1->setGeometry(twRect(1200, 450, 1800, 345));
    makeLabel(f5, QStringLiteral("串口号"), twRect(240, 480, 900, 270), m_c.Combo1);
    // The module's four rates, then the fast lines an RS-485 adapter carries.
    m_c.Combo2 = new VbCombo(QStringLiteral("Combo2"),
                             {QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("14400"),
                              QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
                              QStringLiteral("115200")},
                             QStringLiteral("9600"), f5);
    m_c.Combo2->setGeometry(twRect(4200, 450, 1800, 345));
    makeLabel(f5, QStringLiteral("波特率"), twRect(3240, 480, 900, 270), m_c.Combo2);
    m_c.cmdOpenComm = makeButton(f5, QStringLiteral("cmdOpenComm"), QStringLiteral("打开端口"),
                                 twRect(7200, 400, 1800, 450));
    m_c.cmdCloseComm = makeButton(f5, QStringLiteral("cmdCloseComm"), QStringLiteral("关闭端口"),
                                  twRect(9360, 400, 1800, 450));
    m_c.cmdCom =
        makeButton(f5, QStringLiteral("cmdCom"), QStringLiteral("保存设置"), twRect(11520, 400, 1800, 450));
    m_c.chkReplyComplete = new QCheckBox(QStringLiteral("应答完整即读下一通道"), f5);
    m_c.chkReplyComplete->setObjectName(QStringLiteral("chkReplyComplete"));
    m_c.chkReplyComplete->setGeometry(twRect(240, 880, 7000, 300));
    m_c.chkReplyComplete->setToolTip(
        QStringLiteral("“4通道操作”每个通道的应答一到齐就读下一通道，不再每通道固定等待300 ms"));
    // An on-board UART with a transceiver needs the kernel to switch it; USB adapters do it themselves.
    m_c.cboRs485 = new QComboBox(f5);
    m_c.cboRs485->setObjectName(QStringLiteral("cboRs485"));
    m_c.cboRs485->addItems(
        {QStringLiteral("关闭"), QStringLiteral("发送时RTS高电平"), QStringLiteral("发送时RTS低电平")});
    m_c.cboRs485->setGeometry(twRect(8700, 860, 2100, 330));
    m_c.cboRs485->setToolTip(
        QStringLiteral("带RS-485收发器的板载串口（树莓派扩展板、i.MX网关）由内核切换收发方向；"
                       "USB-RS485转换器自行切换，选“关闭”"));
    makeLabel(f5, QStringLiteral("RS-485模式"), twRect(7400, 900, 1300, 270), m_c.cboRs485);
    const auto delayBox = [&](const QString& name, const QString& label, int x) {
        auto* box = new QSpinBox(f5);
        box->setObjectName(name);
        box->setRange(0, 100);
        box->setGeometry(twRect(x + 900, 860, 1000, 330));
        makeLabel(f5, label, twRect(x, 900, 900, 270), box);
        return box;
    };
    m_c.spnRs485Before = delayBox(QStringLiteral("spnRs485Before"), QStringLiteral("发送前ms"), 10950);
    m_c.spnRs485After = delayBox(QStringLiteral("spnRs485After"), QStringLiteral("发送后ms"), 12950);

    auto* f12 = makeFrame(page, QStringLiteral("Frame12"), QStringLiteral("设备ID修改操作(子功能号0x0B )"),
                          pp.at(120, 2040, 7815, 2775));
    m_c.txtCurrentAdd = labelledBox(f12, QStringLiteral("当前地址："), QStringLiteral("txtCurrentAdd"),
                                    QStringLiteral("0"), 240, 420, 1300, 1000, Qt::AlignHCenter);
    m_c.cmdReadAdd = makeButton(f12, QStringLiteral("cmdReadAdd"), QStringLiteral("读取地址"),
                                twRect(3000, 360, 1600, 450));
    m_c.cmdUseAddress = makeButton(f12, QStringLiteral("cmdUseAddress"), QStringLiteral("全部使用此地址"),
                                   twRect(4800, 360, 2800, 450));
    m_c.cmdUseAddress->setEnabled(false);
    note(f12, QStringLiteral("设备地址的值范围为1-249,250为通配地址"), twRect(240, 1020, 7300, 300));
    note(f12, QStringLiteral("地址不允许为00,若为00，下位机不响应"), twRect(240, 1440, 7300, 300), true);
    note(f12, QStringLiteral("以下仅限于无拔码开关的设备进行地址修改操作"), twRect(240, 1860, 7300, 300),
         true);

    auto* f17 =
        makeFrame(page, QStringLiteral("Frame17"), QStringLiteral("模块设置"), pp.at(120, 5040, 15375, 3735));
    m_c.txtDoADDress = labelledBox(f17, QStringLiteral("默认操作设备地址"), QStringLiteral("txtDoADDress"),
                                   QStringLiteral("1"), 240, 420, 2400, 1000);
    m_c.txtModuleNum = labelledBox(f17, QStringLiteral("模块总数"), QStringLiteral("txtModuleNum"),
                                   QStringLiteral("1"), 240, 1020, 2400, 1000);
    note(f17, QStringLiteral("检测系统中存储的模块总数，本设置表示检测循环中，被检测到的模块总数"),
         twRect(4000, 1020, 11000, 300));
    m_c.txtChnnelNum = labelledBox(f17, QStringLiteral("通道数"), QStringLiteral("txtChnnelNum"),
                                   QStringLiteral("1"), 240, 1620, 2400, 1000);
    note(f17, QStringLiteral("每个模块包含通道数，KV5100共10通道，使用几通道，此处可输入几"),
         twRect(4000, 1620, 11000, 300));
    m_c.txtMaxofSensor =
        labelledBox(f17, QStringLiteral("每个通道支持传感器数"), QStringLiteral("txtMaxofSensor"),
                    QStringLiteral("40"), 240, 2220, 2400, 1000);
    m_c.cmdSaveSet = makeButton(f17, QStringLiteral("cmdSaveSet"), QStringLiteral("保存设置"),
                                twRect(1200, 2940, 1800, 450));
    m_c.lblSaveSetNote = note(f17, kSaveSetNoteText, twRect(3240, 3000, 11800, 360));
    m_c.lblSaveSetNote->setObjectName(QStringLiteral("lblSaveSetNote"));
    m_c.cmdSaveSet->setAccessibleDescription(kSaveSetNoteText);
}

void frmMain::buildAboutPage(QWidget* page)
{
    const PagePlacer pp{page, m_c.SSTab1->tabBar()->sizeHint().height()};
    auto* picture = new QLabel(page);
    picture->setObjectName(QStringLiteral("imgAbout"));
    picture->setPixmap(aboutPicture());
    picture->setGeometry(pp.at(600, 900, 3300, 2100));
    picture->setScaledContents(true);

    const QStringList lines{
        QStringLiteral("KV7200 温度采集模块工具软件"),
        QStringLiteral("用于KV7200多通道温度采集模块的读数、传感器序列号管理与地址查询"),
        QStringLiteral("通过标准MODBUS RTU协议，也可用于其他支持该协议的模块和仪表"),
        QStringLiteral("版本 V15.04.21"),
        QStringLiteral("本软件按原样提供，使用前请确认接线与设备地址"),
    };
    QFont big = page->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    for (int i = 0; i < lines.size(); ++i) {
        auto* l = new QLabel(lines[i], page);
        l->setObjectName(QStringLiteral("lblAbout%1").arg(i));
        l->setFont(big);
        l->setGeometry(pp.at(4500, 1000 + i * 900, 10800, 600));
    }
}

QWidget* frmMain::addPage(const QString& objectName, const QString& caption)
{
    auto* page = new QWidget;
    page->setObjectName(objectName);
    m_c.SSTab1->addTab(page, caption);
    return page;
}

QRect frmMain::pageArea() const
{
    // Above the status frame, which lies over every page.
    const int offsetY = m_c.SSTab1->tabBar()->sizeHint().height();
    return twRect(120, 360, 15375, 8700).translated(0, -offsetY);
}

void frmMain::buildMonitorAndRecordPages()
{
    m_monitor =
        new MonitorPage(m_dialogs, addPage(QStringLiteral("SSTab1Page4"), QStringLiteral("通信监视")));
    m_monitor->setGeometry(pageArea());
    m_record = new RecordPage(m_dialogs, addPage(QStringLiteral("SSTab1Page5"), QStringLiteral("温度记录")));
    m_record->setGeometry(pageArea());
}

void frmMain::buildHeatMapPage()
{
    m_heatMap = new HeatMapPage(addPage(QStringLiteral("SSTab1Page6"), QStringLiteral("温度分布")));
    m_heatMap->setGeometry(pageArea());
}

void frmMain::buildCommissionPage()
{
    m_commission =
        new CommissionPage(m_ctx, addPage(QStringLiteral("SSTab1Page7"), QStringLiteral("现场调试")));
    m_commission->setGeometry(pageArea());
}

void frmMain::buildAlarmPage()
{
    m_alarms =
        new AlarmPage(m_configDir, m_dialogs, addPage(QStringLiteral("SSTab1Page8"), QStringLiteral("报警")));
    m_alarms->setGeometry(pageArea());
}

void frmMain::showTrendTab()
{
    m_c.SSTab1->setCurrentWidget(m_record->parentWidget());
    m_record->tabRecord->setCurrentWidget(&m_record->trend());
}

void frmMain::showSensor(int address, int channel, int position, bool trend)
{
    m_record->trend().selectChannel(address, channel);
    m_record->trend().selectSensors({position});
    if (trend) {
        showTrendTab();
        return;
    }
    m_c.SSTab1->setCurrentIndex(0);
    if (channel < 1 || channel > 10)
        return;
    if (ValueBox* box = m_c.grid->valueBox(channel, position - 1)) {
        GroupFrame* frame = m_c.grid->frame(channel - 1);
        frame->setCurrentBox(box);
        frame->setFocus(Qt::OtherFocusReason);
    }
}

void frmMain::Form_Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_settingsCommands->loadAtStartup();
    m_c.grid->BuildDisplayGrid(m_state.ChannelCount, m_state.SensorsPerChannel);
    m_heatMap->configure(m_state.ChannelCount, m_state.SensorsPerChannel);
    m_portCommands->prepareAtStartup();
    m_commission->loadAtStartup();
    m_state.CommReady = true;
}

} // namespace kvwin
