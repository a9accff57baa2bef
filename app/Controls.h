#pragma once
// The window's controls by their system names. frmMain builds them; each
// command group is handed this record and touches only the controls its
// commands name.
#include "ui/DisplayGrid.h"
#include "ui/Lamp.h"
#include "ui/RichText.h"
#include "ui/VbCombo.h"
#include "ui/VbTimer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <array>
#include <memory>

namespace kvwin
{

struct Controls {
    QTabWidget* SSTab1 = nullptr;

    // Command status frame, seen with every page.
    QGroupBox* Frame1 = nullptr;
    QLineEdit* txtCommand = nullptr;
    QPlainTextEdit* txtState = nullptr;
    StatusLamp* Picture2 = nullptr;

    // Page "数据查询".
    QLineEdit* txtStationID = nullptr;
    QLineEdit* txtStartID = nullptr;
    QLineEdit* txtFunID = nullptr;
    QLineEdit* txtChannel = nullptr;
    QLineEdit* txtDataLength = nullptr;
    QLabel* lblCounter = nullptr;
    QWidget* Frame3 = nullptr;
    std::unique_ptr<DisplayGrid> grid;
    std::array<QLineEdit*, 2> txtTimerSet{};
    QPushButton* comDoOnce = nullptr;
    QPushButton* cmdOneM = nullptr;
    QPushButton* cmdStopOnce = nullptr;
    QPushButton* cmdOnceDo1 = nullptr;
    QPushButton* CmdReadDataCircle = nullptr;
    QPushButton* cmdStopCircle = nullptr;
    // How long the last cyclic pass took, and the period kept when it overran.
    QLabel* lblPassTime = nullptr;

    // Page "传感器操作".
    RichTextBox* txtSn = nullptr;
    RichTextBox* txtShowID = nullptr;
    QPushButton* cmdClearSn = nullptr;
    QLineEdit* txtSearchAdd = nullptr;
    QLineEdit* txtSearchChannel = nullptr;
    QLineEdit* txtSearchNum = nullptr;
    QPushButton* cmdAutoSearch = nullptr;
    QLineEdit* txtObjStationID = nullptr;
    QLineEdit* txtObjChnid = nullptr;
    QLineEdit* txtSensorReadID = nullptr;
    QPushButton* cmdAutoInput = nullptr;
    QLineEdit* txtSta = nullptr;
    QLineEdit* txtChnId = nullptr;
    QLineEdit* TXTsensorID = nullptr;
    QPushButton* cmdReadSensorID = nullptr;
    QPushButton* cmdSaveSn = nullptr;
    std::array<QLineEdit*, 8> txtSenseSn{};
    QLineEdit* txtInputAddid = nullptr;
    QLineEdit* txtObjChannelID = nullptr;
    QLineEdit* txtObjSensorid = nullptr;
    QLineEdit* txtTimer5 = nullptr;
    QPushButton* cmdOpenFile = nullptr;
    QPushButton* cmdFirst = nullptr;
    QPushButton* cmdWriteNext = nullptr;
    QPushButton* cmdWriteAllSn = nullptr;
    QPushButton* cmdStopWrite = nullptr;

    // Page "仪器设置".
    VbCombo* Combo1 = nullptr;
    VbCombo* Combo2 = nullptr;
    QPushButton* cmdOpenComm = nullptr;
    QPushButton* cmdCloseComm = nullptr;
    QPushButton* cmdCom = nullptr;
    // "应答完整即读下一通道", saved in options.set.
    QCheckBox* chkReplyComplete = nullptr;
    // "RS-485模式" (关闭, 发送时RTS高电平, 发送时RTS低电平) and its delays in ms, saved in options.set.
    QComboBox* cboRs485 = nullptr;
    QSpinBox* spnRs485Before = nullptr;
    QSpinBox* spnRs485After = nullptr;
    QLineEdit* txtCurrentAdd = nullptr;
    QPushButton* cmdReadAdd = nullptr;
    // Offered once "读取地址" found a module: its address for every page.
    QPushButton* cmdUseAddress = nullptr;
    QLineEdit* txtDoADDress = nullptr;
    QLineEdit* txtModuleNum = nullptr;
    QLineEdit* txtChnnelNum = nullptr;
    QLineEdit* txtMaxofSensor = nullptr;
    QPushButton* cmdSaveSet = nullptr;
    // Beside it: the module settings take effect at the next start.
    QLabel* lblSaveSetNote = nullptr;

    // Timers.
    VbTimer* Timer2 = nullptr;
    VbTimer* Timer5 = nullptr;
    VbTimer* Timer7 = nullptr;
};

} // namespace kvwin
