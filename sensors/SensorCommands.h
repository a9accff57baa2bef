#pragma once
// The serial-number list read, the serial-number files and the writing of
// imported serial numbers into a channel's positions.
//
// Data goes one way: the list read fills SensorSnList, the save writes it to
// a file; the import fills ImportedSnList / ImportedSnCount and the check
// window, from which the write commands send.
#include "app/WindowContext.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <tuple>

namespace kvwin
{

// Writes a serial-number file whole: beside the target and renamed over it, so
// an existing file is either replaced or left as it was. False when it cannot.
[[nodiscard]] bool writeSnFile(const QString& path, const std::string& content);

class SensorCommands : public QObject
{
    Q_OBJECT
  public:
    explicit SensorCommands(WindowContext& ctx, QObject* parent = nullptr);

    // List read ("读序列号", "清空观察窗").
    void cmdReadSensorID_Click();
    // Sends the list request for the address, channel and count boxes. The
    // caller sets RequestKind. A box that cannot become a byte gets a
    // message and nothing is sent.
    void ReadSensorID();
    void cmdClearSn_Click();

    // Files ("保存序列号", "从文件导入").
    void cmdSaveSn_Click();
    void cmdOpenFile_Click();

    // Writing ("第一个", "下一个", "自动导入", "停止导入" and the paced run).
    // Sends the write request for the boxes as they stand. When a box cannot
    // become a byte nothing is sent or changed and the reason comes back, for
    // the caller to show (a command) or to end the run on (a tick).
    [[nodiscard]] std::optional<QString> WriteSnToPosition();
    void cmdFirst_Click();
    void cmdWriteNext_Click();
    void cmdWriteAllSn_Click();
    void cmdStopWrite_Click();
    void Timer5_Timer();

  signals:
    // A whole list read: the serial numbers of a channel, position 1 first.
    void snListRead(int address, int channel, const QStringList& serials);

  private:
    void onListReply(const QByteArray& reply);
    void onWriteReply(const QByteArray& reply);

    // Fills txtSenseSn(0..7) from ImportedSnList entry k, box by box; false
    // when k is no entry or the entry has fewer than eight groups (the boxes
    // before the missing group are set by then).
    [[nodiscard]] bool fillCheckWindow(long long k);
    void importFailed();
    void stopPacedRun();
    void disableReadingCycles();
    // Creates the txt folder when missing and returns it as the dialogs' start folder.
    [[nodiscard]] QString txtFolder() const;

    WindowContext& m_ctx;
    // The write sent and logged (address, channel, position), whose reply the log still waits for.
    std::optional<std::tuple<int, int, int>> m_loggedWrite;
    // The module and channel the last list request asked.
    int m_listAddress = 0, m_listChannel = 0;
    // The last list reply failed its check: its table is not kept, and the
    // save refuses rather than write the table of an earlier read.
    bool m_listRejected = false;
    // The window has one file dialog: the title the import gives it stays
    // for a later save.
    QString m_dialogTitle;
};

} // namespace kvwin
