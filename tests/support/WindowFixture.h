#pragma once
// frmMain under the offscreen platform with recording dialogs, a temporary
// settings directory and, by default, a fake module behind COM4.
#include "FakeModule.h"
#include "RecordingDialogs.h"
#include "SimProcess.h"
#include "app/frmMain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <optional>

namespace kvtest
{

struct WindowOptions {
    // Lines of comm.set and ModSet.set; nothing writes no file.
    std::optional<QByteArray> comm = QByteArray("4,9600\r\n");
    std::optional<QByteArray> modset = QByteArray("1,1,40,1\r\n");
    // The COM number the fake module is mapped to in ports.map (0: no fake module).
    int fakePort = 4;
    bool load = true; // run Form_Load
    // More COM numbers, each with a fake module of its own.
    QList<int> extraPorts = {};
    // When set, the real simulator with these switches sits behind COM4 instead of a fake module.
    std::optional<QStringList> sim = std::nullopt;
};

class WindowFixture
{
  public:
    explicit WindowFixture(const WindowOptions& options = {});
    ~WindowFixture();

    [[nodiscard]] kvwin::frmMain& frm() { return *m_frm; }
    [[nodiscard]] kvwin::Controls& c() { return m_frm->controls(); }
    [[nodiscard]] kvwin::FormState& state() { return m_frm->state(); }
    [[nodiscard]] FakeModule& module() { return *m_module; }
    [[nodiscard]] FakeModule& extraModule(int port) { return *m_extra.at(port); }
    [[nodiscard]] SimProcess& sim() { return m_sim; }
    // True when the window opened its port (on the simulator, when one was asked for).
    [[nodiscard]] bool portOpen() { return m_frm->MSComm1().portOpen(); }
    [[nodiscard]] RecordingDialogs& dialogs() { return m_dialogs; }
    [[nodiscard]] QString dir() const { return m_dir.path(); }
    [[nodiscard]] QString filePath(const QString& name) const { return m_dir.filePath(name); }
    [[nodiscard]] QByteArray readFile(const QString& name) const;
    void writeFile(const QString& name, const QByteArray& content) const;

    // A named control anywhere in the window (first match).
    template <class T = QWidget> [[nodiscard]] T* find(const QString& name) const
    {
        return m_frm->findChild<T*>(name);
    }
    // Member `index` of a control array.
    [[nodiscard]] QWidget* member(const QString& name, int index) const;
    // Clicks the named button as the operator would.
    void click(const QString& buttonName);
    // Value box k (from 0) of group g (1..10).
    [[nodiscard]] kvwin::ValueBox* value(int group, int k) const;
    [[nodiscard]] kvlink::Lamp lamp() const;

  private:
    QTemporaryDir m_dir;
    RecordingDialogs m_dialogs;
    SimProcess m_sim;
    std::unique_ptr<FakeModule> m_module;
    std::map<int, std::unique_ptr<FakeModule>> m_extra;
    std::unique_ptr<kvwin::frmMain> m_frm;
};

} // namespace kvtest
