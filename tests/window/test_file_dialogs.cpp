// The real file dialogs the window uses: a save asks before replacing the
// file that will be written (the typed name with ".txt" added), and the
// filter "所有文件" shows names without a dot.
#include "ui/Dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace
{

// Labels and patterns alternate between the bars, so this text holds two filters.
const QString kSerialFilter = QStringLiteral("序列号文件 (*.txt)|*.txt|所有文件（*）|*.*");

// Runs the steps, one per modal window that comes up, while `show` runs
// its own event loop; each step gets the window in front.
class ModalDriver : public QObject
{
  public:
    using Step = std::function<void(QWidget* modal)>;
    // Build the driver before opening the dialog: the dialog call blocks, and only the timer
    // running inside its event loop can reach the window.
    explicit ModalDriver(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
        m_timer.start(20);
    }
    // Compared at the end of a test to show that every expected window came up.
    [[nodiscard]] int done() const { return m_done; }

  private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // A window is served once while it stays in front. After a declined question m_last is the
        // question box, so the returning file dialog counts as new and gets the third step. m_last
        // is only compared, never dereferenced, since its window may be gone.
        if (!modal || modal == m_last || !modal->isVisible() || m_done >= m_steps.size())
            return;
        m_last = modal;
        // m_last and m_done are both updated before the step runs, so a poll during the step
        // cannot repeat it.
        m_steps[m_done++](modal);
    }
    QList<Step> m_steps;
    QTimer m_timer;
    QWidget* m_last = nullptr;
    int m_done = 0;
};

// Types a name into the dialog and accepts it, as the save button would.
ModalDriver::Step typeName(const QString& name)
{
    return [name](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        // This is the object name inside Qt's own file dialog; a native dialog has no such child
        // and would fail the check below.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(name);
        // Queued so that poll() returns first. accept() may open the question with an event loop
        // of its own, and called directly it would keep the timer's slot busy while the next step
        // is due.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
}

ModalDriver::Step answerQuestion(QMessageBox::StandardButton answer, QString* text)
{
    return [answer, text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY2(
            box,
            qPrintable(QStringLiteral("a %1 instead of a question").arg(modal->metaObject()->className())));
        *text = box->text();
        // The text is copied before the click, because the click closes the box. The caller's
        // string must outlive the driver.
        box->button(answer)->click();
    };
}

ModalDriver::Step cancel()
{
    return [](QWidget* modal) { QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection); };
}

kvwin::FileDialogRequest saveRequest(const QString& dir)
{
    kvwin::FileDialogRequest r;
    r.initDir = dir;
    r.filter = QStringLiteral("txt|*.txt");
    r.title = QStringLiteral("打开文件");
    r.overwritePrompt = true;
    // Together with overwritePrompt this is the case under test: the question must concern the
    // name with the suffix added.
    r.requiredSuffix = QStringLiteral(".txt");
    return r;
}

// The file is closed when f goes out of scope, so the content is on disk before a dialog looks for
// it.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class FileDialogsTest : public QObject
{
    Q_OBJECT
  private slots:
    // Both spellings lead to the same existing list.txt, so both must raise the question.
    void typedNameWithoutSuffixAsksAboutTheTxtFile_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("list") << "list";
        QTest::newRow("list.txt") << "list.txt";
    }
    void typedNameWithoutSuffixAsksAboutTheTxtFile()
    {
        QFETCH(QString, typed);
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("list.txt"));
        writeFile(existing, "1\r\n");

        // Declined: the dialog comes back; cancelled there, nothing is chosen.
        QString question;
        {
            // The inner block ends this driver before the next one is made; two living drivers
            // would both act on the same window.
            ModalDriver driver({typeName(typed), answerQuestion(QMessageBox::No, &question), cancel()});
            kvwin::QtDialogs dialogs;
            QCOMPARE(dialogs.showSave(saveRequest(dir.path())), std::nullopt);
            QCOMPARE(driver.done(), 3);
        }
        QVERIFY2(question.contains(QStringLiteral("list.txt")), qPrintable(question));

        // Agreed: the name that will be written.
        question.clear();
        // Two steps are enough here: after "Yes" the file dialog closes and does not come back.
        ModalDriver driver({typeName(typed), answerQuestion(QMessageBox::Yes, &question)});
        kvwin::QtDialogs dialogs;
        QCOMPARE(dialogs.showSave(saveRequest(dir.path())), std::optional<QString>(existing));
        QCOMPARE(driver.done(), 2);
        QVERIFY(!question.isEmpty());
    }

    void newNameIsNotQuestioned()
    {
        QTemporaryDir dir;
        // A file with exactly the typed name exists, but list.txt does not. The question must
        // depend on the name to be written, so a single step is expected.
        writeFile(dir.filePath(QStringLiteral("list")), "not a serial-number file");
        ModalDriver driver({typeName(QStringLiteral("list"))});
        kvwin::QtDialogs dialogs;
        QCOMPARE(dialogs.showSave(saveRequest(dir.path())),
                 std::optional<QString>(dir.filePath(QStringLiteral("list.txt"))));
        QCOMPARE(driver.done(), 1);
    }

    void allFilesShowNamesWithoutADot()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("ch1")), "1\r\n");
        writeFile(dir.filePath(QStringLiteral("ch2.txt")), "1\r\n");

        QFileDialog dialog(nullptr, QStringLiteral("打开文件"), dir.path(), kvwin::qtFilter(kSerialFilter));
        // Qt's own dialog is forced because the test inspects its QFileSystemModel, which a native
        // dialog does not offer.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* model = dialog.findChild<QFileSystemModel*>();
        QVERIFY(model);
        // A name counts as shown when the model knows it, it can be chosen and it matches the
        // current filter. The match is tested separately because the model may still know a file
        // that is filtered out.
        const auto shown = [&](const QString& name) {
            const QModelIndex i = model->index(dir.filePath(name));
            return i.isValid() && (model->flags(i) & Qt::ItemIsEnabled) &&
                   QDir::match(model->nameFilters(), name);
        };
        QCOMPARE(dialog.nameFilters().size(), 2);
        // The model reads the folder in the background, so the first check retries. Once ch2.txt
        // has appeared, the absence of ch1 can be tested directly.
        QTRY_VERIFY(shown(QStringLiteral("ch2.txt")));
        QVERIFY(!shown(QStringLiteral("ch1")));
        // Index 1 is the second pair. Its pattern "*.*" taken literally would demand a dot, so ch1
        // appears only if qtFilter() has converted it.
        dialog.selectNameFilter(dialog.nameFilters().at(1));
        QVERIFY(dialog.selectedNameFilter().startsWith(QStringLiteral("所有文件")));
        QTRY_VERIFY(shown(QStringLiteral("ch1")));
        QVERIFY(shown(QStringLiteral("ch2.txt")));
    }
};

QTEST_MAIN(FileDialogsTest)
#include "test_file_dialogs.moc"
