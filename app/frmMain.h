#pragma once
// The tool's one window: the composition root. It owns the controls, the
// state record, the serial port MSComm1, the three timers and one object per
// command group, and wires clicks, ticks and the receive event to them.
#include "app/Controls.h"
#include "app/SensorNaming.h"
#include "app/State.h"
#include "app/WindowContext.h"
#include "modbus/LineTap.h"
#include "modbus/Link.h"
#include "serial/SerialPort.h"
#include "ui/Dialogs.h"

#include <QMainWindow>
#include <memory>

namespace kvwin
{

class PortCommands;
class SettingsCommands;
class AcquisitionCommands;
class SensorCommands;
class ReadInCommands;
class DeviceCommands;
class FailureNotes;
class MonitorPage;
class RecordPage;
class HeatMapPage;
class CommissionPage;
class AlarmPage;
class GridNames;

inline const QString kWindowCaption = QStringLiteral("KV7200-80 温度采集模块工具软件 V15.04.21");

// A main window, so assistive technology announces it as a window.
class frmMain : public QMainWindow, private kvlink::LinkView
{
    Q_OBJECT
  public:
    // configDir holds comm.set, ModSet.set, ports.map and the txt folder.
    frmMain(const QString& configDir, Dialogs& dialogs, QWidget* parent = nullptr);
    ~frmMain() override;

    // The Load handler: start-up, run once before the window is shown.
    void Form_Load();

    [[nodiscard]] Controls& controls() { return m_c; }
    [[nodiscard]] FormState& state() { return m_state; }
    [[nodiscard]] kvlink::SerialPort& MSComm1() { return m_port; }
    [[nodiscard]] kvlink::Link& link() { return m_link; }
    [[nodiscard]] const QString& configDir() const { return m_configDir; }
    [[nodiscard]] PortCommands& portCommands() { return *m_portCommands; }
    [[nodiscard]] SettingsCommands& settingsCommands() { return *m_settingsCommands; }
    [[nodiscard]] AcquisitionCommands& acquisition() { return *m_acquisition; }
    [[nodiscard]] SensorCommands& sensors() { return *m_sensors; }
    [[nodiscard]] ReadInCommands& readIn() { return *m_readIn; }
    [[nodiscard]] DeviceCommands& device() { return *m_device; }
    // The pages "通信监视" and "温度记录".
    [[nodiscard]] MonitorPage& monitor() { return *m_monitor; }
    [[nodiscard]] RecordPage& record() { return *m_record; }
    // The page "温度分布".
    [[nodiscard]] HeatMapPage& heatMap() { return *m_heatMap; }
    // The page "现场调试".
    [[nodiscard]] CommissionPage& commission() { return *m_commission; }
    [[nodiscard]] FailureNotes& failureNotes() { return *m_failureNotes; }
    [[nodiscard]] AlarmPage& alarms() { return *m_alarms; }

  protected:
    // Closing ends the program at once: no cycle ticks and nothing more is
    // written, even when a reading is waiting for its reply.
    void closeEvent(QCloseEvent* event) override;

  private:
    // LinkView
    void setCommandText(const QString& text) override;
    void setStateText(const QString& text) override;
    [[nodiscard]] bool showsStateText(const QString& text) const override;
    void showLamp(kvlink::Lamp lamp) override;

    void buildWindow();
    void buildStatusFrame();
    void buildDataPage(QWidget* page);
    void buildSensorPage(QWidget* page);
    void buildSettingsPage(QWidget* page);
    void buildAboutPage(QWidget* page);
    // A tab after the first four, and the area its content fills.
    QWidget* addPage(const QString& objectName, const QString& caption);
    [[nodiscard]] QRect pageArea() const;
    void buildMonitorAndRecordPages();
    void buildHeatMapPage();
    void buildCommissionPage();
    void buildAlarmPage();
    // A sensor picked on "现场调试": marked in the grid, made ready in the trend.
    void showSensor(int address, int channel, int position, bool trend);
    void showTrendTab();
    void onPortLost();
    // Ends both reading cycles and a paced write.
    void stopCycles();

    QString m_configDir;
    Dialogs& m_dialogs;
    FormState m_state;
    Controls m_c;
    kvlink::SerialPort m_port;
    kvlink::Link m_link;
    WindowContext m_ctx;
    std::unique_ptr<PortCommands> m_portCommands;
    std::unique_ptr<SettingsCommands> m_settingsCommands;
    std::unique_ptr<AcquisitionCommands> m_acquisition;
    std::unique_ptr<SensorCommands> m_sensors;
    std::unique_ptr<ReadInCommands> m_readIn;
    std::unique_ptr<DeviceCommands> m_device;
    MonitorPage* m_monitor = nullptr;
    RecordPage* m_record = nullptr;
    HeatMapPage* m_heatMap = nullptr;
    SensorNaming m_names;
    CommissionPage* m_commission = nullptr;
    FailureNotes* m_failureNotes = nullptr;
    AlarmPage* m_alarms = nullptr;
    GridNames* m_gridNames = nullptr;
    bool m_loaded = false;
};

} // namespace kvwin
