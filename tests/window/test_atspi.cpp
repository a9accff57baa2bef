// The window as a screen reader and an automation tool meet it: over a real
// AT-SPI bus (a private D-Bus session, the AT-SPI bus launcher and Xvfb), the
// tool running against the simulator, and pyatspi reading names, roles,
// states and the Text interface. One window for all cases: each step builds
// on the one before (read, change page, change the lamp).
#include "AtspiSession.h"
#include "SimProcess.h"

#include <QJsonArray>
#include <QTest>

using namespace kvtest;

namespace
{

const QString kText = QStringLiteral("text");

QStringList strings(const QJsonValue& v)
{
    QStringList out;
    for (const auto& s : v.toArray())
        out << s.toString();
    return out;
}

bool showing(const QJsonObject& node)
{
    return strings(node.value(QStringLiteral("states"))).contains(QStringLiteral("showing"));
}

// What a static module serves: 15.00 + channel + position / 100.
QString served(int channel, int position)
{
    const int raw = 1500 + 100 * channel + position;
    return QStringLiteral("%1.%2").arg(raw / 100).arg(raw % 100, 2, 10, QLatin1Char('0'));
}

// The value boxes below a node, in tree order.
QList<QJsonObject> boxesIn(const QJsonObject& node)
{
    QList<QJsonObject> out;
    collectNodes(
        node, [](const QJsonObject& n) { return n.value(QStringLiteral("role")).toString() == kText; }, out);
    return out;
}

} // namespace

class AtspiTest : public QObject
{
    Q_OBJECT

    AtspiSession m_session;
    SimProcess m_sim;

    QJsonObject tree(const QString& path) { return m_session.ask(QStringLiteral("tree ") + path); }

    // Polls the subtree at `path` until `done` holds for it, up to 10 s; the last one read.
    template <class Done> QJsonObject treeWhen(const QString& path, Done done)
    {
        return m_session.askUntil(QStringLiteral("tree ") + path, done);
    }

    void press(const QString& path) { QVERIFY2(m_session.press(path), qPrintable(m_session.error())); }

  private slots:
    void initTestCase()
    {
        // Two groups of 40 at address 2 (also the single reading's preset address).
        const QString why = m_session.startWithModule(m_sim,
                                                      {QStringLiteral("--address"), QStringLiteral("2"),
                                                       QStringLiteral("--channels"), QStringLiteral("4"),
                                                       QStringLiteral("--sensors"), QStringLiteral("40"),
                                                       QStringLiteral("--static")},
                                                      "2,2,40,1\r\n");
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void cleanupTestCase() { m_sim.stop(); }

    // After "4通道操作" "单次", every value box reads its value through the Text
    // interface, named with its group and position, shown.
    void valuesAreReadWithTheirGroup()
    {
        press(QStringLiteral("4通道操作/单次"));
        // A tree is read one call at a time while the window goes on: wait for one read whole after the pass.
        const QJsonObject group2 = treeWhen(QStringLiteral("温度组2"), [](const QJsonObject& g) {
            const auto boxes = boxesIn(g);
            for (int k = 0; k < boxes.size(); ++k)
                if (boxes[k].value(kText).toString() != served(2, k + 1))
                    return false;
            return !boxes.isEmpty();
        });
        const auto boxes = boxesIn(group2);
        QCOMPARE(boxes.size(), 40);
        for (int k = 0; k < 40; ++k) {
            const QJsonObject& b = boxes[k];
            QCOMPARE(b.value(QStringLiteral("name")).toString(), QStringLiteral("温度组2 %1#").arg(k + 1));
            QVERIFY2(strings(b.value(QStringLiteral("interfaces"))).contains(QStringLiteral("Text")),
                     qPrintable(strings(b.value(QStringLiteral("interfaces"))).join(QLatin1Char(','))));
            QCOMPARE(b.value(kText).toString(), served(2, k + 1));
            const QStringList states = strings(b.value(QStringLiteral("states")));
            QVERIFY2(states.contains(QStringLiteral("showing")) && states.contains(QStringLiteral("visible")),
                     qPrintable(states.join(QLatin1Char(','))));
            QVERIFY2(!states.contains(QStringLiteral("editable")), qPrintable(states.join(QLatin1Char(','))));
        }
        // Group 1 was read too, and its first box is told apart from group 2's.
        const QJsonObject first =
            findNode(tree(QStringLiteral("温度组1")), QStringLiteral("温度组1 1#"), kText);
        QCOMPARE(first.value(kText).toString(), served(1, 1));
        // Groups 3 to 10 are hidden (two channels): so are their boxes.
        const auto hidden = boxesIn(tree(QStringLiteral("温度组3")));
        QVERIFY(!hidden.isEmpty());
        for (const QJsonObject& b : hidden)
            QVERIFY2(!showing(b), qPrintable(b.value(QStringLiteral("name")).toString()));
    }

    // A box on a page that is not in front is not showing; back in front, it is again.
    void boxesOfAHiddenPageAreNotShowing()
    {
        const auto before = boxesIn(tree(QStringLiteral("温度组2")));
        QCOMPARE(before.size(), 40);
        for (const QJsonObject& b : before)
            QVERIFY2(showing(b), qPrintable(b.value(QStringLiteral("name")).toString()));
        press(QStringLiteral("传感器操作@page tab"));
        const QJsonObject away =
            treeWhen(QStringLiteral("温度组2"), [](const QJsonObject& g) { return !showing(g); });
        QVERIFY(!showing(away));
        const auto boxes = boxesIn(away);
        QCOMPARE(boxes.size(), 40);
        for (const QJsonObject& b : boxes)
            QVERIFY2(!showing(b), qPrintable(b.value(QStringLiteral("name")).toString()));
        press(QStringLiteral("数据查询@page tab"));
        const QJsonObject back =
            treeWhen(QStringLiteral("温度组2"), [](const QJsonObject& g) { return showing(g); });
        for (const QJsonObject& b : boxesIn(back))
            QVERIFY2(showing(b), qPrintable(b.value(QStringLiteral("name")).toString()));
    }

    // A group whose reading failed says why: its note beside the caption is
    // read as "温度组1 读取失败：CRC错误（...）", and the group's description
    // says the same; a sound reading takes it away.
    void failedReadingSaysWhy()
    {
        QVERIFY(m_sim.ok(QStringLiteral("bad-crc on")));
        press(QStringLiteral("4通道操作/单次"));
        const auto noteOf = [](const QJsonObject& root) {
            QList<QJsonObject> notes;
            collectNodes(
                root,
                [](const QJsonObject& n) {
                    return n.value(QStringLiteral("name"))
                        .toString()
                        .startsWith(QStringLiteral("温度组1 读取失败："));
                },
                notes);
            return notes.isEmpty() ? QJsonObject() : notes.first();
        };
        const QJsonObject group =
            m_session.askUntil(QStringLiteral("find 温度组1"), [](const QJsonObject& g) {
                return !g.value(QStringLiteral("description")).toString().isEmpty();
            });
        QVERIFY2(group.value(QStringLiteral("description"))
                     .toString()
                     .startsWith(QStringLiteral("读取失败：CRC错误（")),
                 qPrintable(group.value(QStringLiteral("description")).toString()));
        // The note itself, where a reader moving through the page meets it after the caption.
        const QJsonObject note = noteOf(m_session.ask(QStringLiteral("tree")));
        QVERIFY(showing(note));
        QCOMPARE(note.value(QStringLiteral("name")).toString(),
                 QStringLiteral("温度组1 ") + group.value(QStringLiteral("description")).toString());

        QVERIFY(m_sim.ok(QStringLiteral("bad-crc off")));
        press(QStringLiteral("4通道操作/单次"));
        const QJsonObject cleared =
            m_session.askUntil(QStringLiteral("find 温度组1"), [](const QJsonObject& g) {
                return g.value(QStringLiteral("description")).toString().isEmpty();
            });
        QCOMPARE(cleared.value(QStringLiteral("description")).toString(), QString());
        // The pass ends with the last group: the next case starts on a quiet line.
        const QJsonObject last = m_session.askUntil(QStringLiteral("find 温度组2"), [](const QJsonObject& g) {
            return g.value(QStringLiteral("description")).toString().isEmpty();
        });
        QCOMPARE(last.value(QStringLiteral("description")).toString(), QString());
        // Under "4通道操作" the pass's length, in words.
        const auto passTime = [](const QJsonObject& root) {
            QList<QJsonObject> found;
            collectNodes(
                root,
                [](const QJsonObject& n) {
                    return showing(n) && n.value(QStringLiteral("name"))
                                             .toString()
                                             .startsWith(QStringLiteral("上一轮用时"));
                },
                found);
            return found.isEmpty() ? QString() : found.first().value(QStringLiteral("name")).toString();
        };
        const QString said = passTime(treeWhen(
            QStringLiteral("4通道操作"), [&](const QJsonObject& root) { return !passTime(root).isEmpty(); }));
        QVERIFY2(said.contains(QStringLiteral(" s")), qPrintable(said));
        QTest::qWait(300);
    }

    // The lamp says in words what its colour says, and only the lamp in front is showing.
    void lampTellsItsState()
    {
        const auto lampSays = [&](const QString& words) {
            const QJsonObject frame = treeWhen(QStringLiteral("运行状态指示"), [&](const QJsonObject& f) {
                QList<QJsonObject> shown;
                collectNodes(
                    f,
                    [](const QJsonObject& n) {
                        return showing(n) &&
                               n.value(QStringLiteral("role")).toString() == QStringLiteral("image") &&
                               n.value(QStringLiteral("name"))
                                   .toString()
                                   .startsWith(QStringLiteral("运行状态："));
                    },
                    shown);
                // The lamp that leaves the front says so by an event of its own: wait for both.
                return shown.size() == 1 && shown.first().value(QStringLiteral("name")).toString() == words;
            });
            QList<QJsonObject> pictures;
            collectNodes(
                frame,
                [](const QJsonObject& n) {
                    return n.value(QStringLiteral("role")).toString() == QStringLiteral("image");
                },
                pictures);
            QStringList shownPictures;
            for (const QJsonObject& p : pictures)
                if (showing(p))
                    shownPictures << p.value(QStringLiteral("name")).toString();
            return shownPictures;
        };
        // A pass leaves the yellow lamp in front.
        QCOMPARE(lampSays(QStringLiteral("运行状态：等待响应")),
                 QStringList{QStringLiteral("运行状态：等待响应")});
        // A single reading that is answered turns it green.
        press(QStringLiteral("单通道操作/单次"));
        QCOMPARE(lampSays(QStringLiteral("运行状态：通讯中")),
                 QStringList{QStringLiteral("运行状态：通讯中")});
        // The address query with the port closed: red.
        press(QStringLiteral("仪器设置@page tab"));
        press(QStringLiteral("关闭端口"));
        QTest::qWait(300);
        press(QStringLiteral("读取地址"));
        press(QStringLiteral("数据查询@page tab"));
        QCOMPARE(lampSays(QStringLiteral("运行状态：未连接")),
                 QStringList{QStringLiteral("运行状态：未连接")});
    }

    // "仪器设置" as a reader meets it: the note beside "保存设置", the offer of
    // the found address (greyed until an address was found) and the choice.
    void settingsPageSaysWhatApplies()
    {
        press(QStringLiteral("仪器设置@page tab"));
        const QJsonObject note = m_session.ask(
            QStringLiteral("find 保存的默认地址、通道数、每通道传感器数和模块总数在下次启动软件时生效"));
        QVERIFY2(m_session.error().isEmpty(), qPrintable(m_session.error()));
        QCOMPARE(note.value(QStringLiteral("role")).toString(), QStringLiteral("label"));
        const QJsonObject save = m_session.ask(QStringLiteral("find 模块设置/保存设置@push button"));
        QCOMPARE(save.value(QStringLiteral("description")).toString(),
                 QStringLiteral("保存的默认地址、通道数、每通道传感器数和模块总数在下次启动软件时生效"));
        const QJsonObject offer = m_session.ask(QStringLiteral("find 全部使用此地址@push button"));
        QVERIFY2(m_session.error().isEmpty(), qPrintable(m_session.error()));
        QVERIFY(!strings(offer.value(QStringLiteral("states"))).contains(QStringLiteral("enabled")));
        const QJsonObject choice = m_session.askUntil(QStringLiteral("find 应答完整即读下一通道@check box"),
                                                      [](const QJsonObject& n) { return showing(n); });
        QVERIFY2(showing(choice), qPrintable(strings(choice.value(QStringLiteral("states"))).join(u',')));
        // On a serial line the rate chosen is the line's: nothing more is said of it. (The list is
        // named by its entry, comm.set's 9600.)
        const QJsonObject rate = m_session.ask(QStringLiteral("find 串口设置/9600@combo box"));
        QVERIFY2(m_session.error().isEmpty(), qPrintable(m_session.error()));
        QCOMPARE(rate.value(QStringLiteral("description")).toString(), QString());
        press(QStringLiteral("数据查询@page tab"));
    }

    // Behind a device server in raw mode the rate list says it does not reach the line.
    void rateListSaysWhereItIsNotUsed()
    {
        AtspiSession session;
        SimProcess sim;
        const QString why = session.startWithModule(
            sim, {QStringLiteral("--static"), QStringLiteral("--tcp"), QStringLiteral("0")}, "1,1,40,1\r\n");
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY2(session.press(QStringLiteral("仪器设置@page tab")), qPrintable(session.error()));
        const QJsonObject rate = session.ask(QStringLiteral("find 串口设置/9600@combo box"));
        QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
        QCOMPARE(rate.value(QStringLiteral("description")).toString(),
                 QStringLiteral("串口服务器（%1）按它自己设定的波特率驱动串口，这里选择的波特率不起作用")
                     .arg(sim.device()));
    }

    // Qt's own dialogs speak Chinese: the file dialog's labels and buttons, a message box's button.
    void qtDialogsSpeakChinese()
    {
        press(QStringLiteral("传感器操作@page tab"));
        press(QStringLiteral("从文件导入"));
        const QJsonObject dialog = treeWhen(QStringLiteral("打开文件"), [](const QJsonObject& d) {
            return !findNode(d, QStringLiteral("取消"), QStringLiteral("push button")).isEmpty() ||
                   !findNode(d, QStringLiteral("Cancel"), QStringLiteral("push button")).isEmpty();
        });
        QList<QJsonObject> labels;
        collectNodes(
            dialog,
            [](const QJsonObject& n) {
                return n.value(QStringLiteral("role")).toString() == QStringLiteral("label");
            },
            labels);
        QStringList names;
        for (const QJsonObject& l : labels)
            names << l.value(QStringLiteral("name")).toString();
        // "Look in:", "File name:" as Qt's Chinese catalogue has them.
        QVERIFY2(names.contains(QStringLiteral("查找范围：")) &&
                     names.contains(QStringLiteral("文件名称(N)：")),
                 qPrintable(names.join(QLatin1Char('|'))));
        QVERIFY2(!findNode(dialog, QStringLiteral("取消"), QStringLiteral("push button")).isEmpty(),
                 qPrintable(names.join(QLatin1Char('|'))));
        press(QStringLiteral("打开文件/取消@push button"));
        // Nothing chosen: the import says so in a message box, whose button is "确定".
        const QJsonObject box = treeWhen(QString(), [](const QJsonObject& app) {
            return !findNode(app, QStringLiteral("输入的文件数据格式有误！请检查"), QStringLiteral("label"))
                        .isEmpty();
        });
        QList<QJsonObject> buttons;
        collectNodes(
            box,
            [](const QJsonObject& n) {
                return n.value(QStringLiteral("role")).toString() == QStringLiteral("push button") &&
                       showing(n);
            },
            buttons);
        QStringList shown;
        for (const QJsonObject& b : buttons)
            shown << b.value(QStringLiteral("name")).toString();
        QVERIFY2(shown.contains(QStringLiteral("确定")), qPrintable(shown.join(QLatin1Char('|'))));
        press(QStringLiteral("确定@push button"));
    }
};

QTEST_GUILESS_MAIN(AtspiTest)
#include "test_atspi.moc"
