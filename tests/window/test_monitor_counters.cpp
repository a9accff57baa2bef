// The counters table under traffic: after a refresh every cell shows the
// counters as they are, round trips included; only the rows whose counts
// moved are announced as changed, and a refresh without traffic announces
// nothing.
#include "WindowFixture.h"
#include "monitor/CountersModel.h"
#include "monitor/MonitorPage.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace std::chrono;

namespace
{

// Feeds one exchange at address 1 to the counters, in the order the window's own line would: the
// sent frame first, then the verdict on the same request. NoReply is judged without a round trip,
// so rtt is ignored for that verdict.
void exchange(kv::LineCounters& c, int channel, kv::Verdict v, milliseconds rtt)
{
    kv::SentFrame f;
    f.request.command = kv::Command::Reading;
    f.request.address = 1;
    f.request.channel = channel;
    c.frameSent(f);
    c.exchangeJudged(kv::verdictNow(
        f.request, v, 0, v == kv::Verdict::NoReply ? std::nullopt : std::optional(microseconds(rtt))));
}

QString cell(const QAbstractItemModel& m, int row, int column)
{
    return m.index(row, column).data().toString();
}

// The rows each dataChanged since the spy began covered.
QList<int> changedRows(const QSignalSpy& spy)
{
    QList<int> rows;
    for (const QList<QVariant>& args : spy) {
        // A dataChanged signal carries its top-left and bottom-right index, both inclusive. Rows
        // are listed in the order announced and not merged, so a row announced twice would show up
        // twice and fail the comparison.
        const auto from = args[0].value<QModelIndex>(), to = args[1].value<QModelIndex>();
        for (int r = from.row(); r <= to.row(); ++r)
            rows << r;
    }
    return rows;
}

} // namespace

class TestMonitorCounters : public QObject
{
    Q_OBJECT
  private slots:
    void refreshShowsWhatMoved_data()
    {
        QTest::addColumn<QList<int>>("channels"); // exchanges in the second round, by channel
        QTest::addColumn<QList<int>>("rows");     // rows then announced as changed
        QTest::newRow("none") << QList<int>{} << QList<int>{};
        // Row 0 is the total and row n is channel n. An exchange on one channel moves the total as
        // well, so channel 1 alone gives rows 0 and 1.
        QTest::newRow("first channel") << QList<int>{1} << QList<int>{0, 1};
        QTest::newRow("last channel") << QList<int>{3} << QList<int>{0, 3};
        QTest::newRow("two apart") << QList<int>{1, 3} << QList<int>{0, 1, 3};
        QTest::newRow("all") << QList<int>{1, 2, 3} << QList<int>{0, 1, 2, 3};
    }

    void refreshShowsWhatMoved()
    {
        QFETCH(QList<int>, channels);
        QFETCH(QList<int>, rows);
        kv::LineCounters counters;
        kvwin::CountersModel model(counters);
        // The first round gives the three channels 10, 20 and 30 ms. Their rows exist before the
        // spies start, so the second round only changes cells and needs no model reset.
        for (int ch : {1, 2, 3})
            exchange(counters, ch, kv::Verdict::Sound, milliseconds(10 * ch));
        model.refresh();
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(cell(model, 2, kvwin::CountersModel::RttMax), QStringLiteral("20.0"));

        // Both spies start after the first refresh; the signals from filling the table are not
        // counted.
        QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Channel 3 gets no reply in this round: its NoReply count moves while its round trips
        // stay as they were. The other channels get a CRC error after 100 + channel ms.
        for (int ch : channels)
            exchange(counters, ch, ch == 3 ? kv::Verdict::NoReply : kv::Verdict::Crc, milliseconds(100 + ch));
        model.refresh();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changedRows(spy), rows);
        // Every cell as the counters are now, the round trips included.
        for (int row = 0; row < 4; ++row) {
            // Row 0 has no channel key; the other rows are looked up by address 1 and the row
            // number as channel. Dereferencing roundTrip() below relies on the sound reply each
            // channel had in the first round.
            const kv::CounterSet& s = row ? counters.byChannel().at({1, row}) : counters.total();
            QCOMPARE(cell(model, row, kvwin::CountersModel::Requests), QString::number(s.requests));
            QCOMPARE(cell(model, row, kvwin::CountersModel::Crc), QString::number(s.crc));
            QCOMPARE(cell(model, row, kvwin::CountersModel::NoReply), QString::number(s.noReply));
            QCOMPARE(cell(model, row, kvwin::CountersModel::RttMax),
                     QString::number(double(s.roundTrip()->max.count()) / 1000.0, 'f', 1));
        }
        // The round trip of a reply with a bad CRC counts too: 100 + 1 ms replaces the 10 ms of
        // the first round as the maximum.
        if (channels.contains(1))
            QCOMPARE(cell(model, 1, kvwin::CountersModel::RttMax), QStringLiteral("101.0"));

        // Reset: the table starts over with the total alone.
        counters.reset();
        model.refresh();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(cell(model, 0, kvwin::CountersModel::Requests), QStringLiteral("0"));
        // Without a round trip the cell is empty, not "0.0".
        QCOMPARE(cell(model, 0, kvwin::CountersModel::RttMax), QString());
    }

    // At the window's size the table shows every column whole, headings and
    // the widest numbers too, with no scrolling sideways; also with the
    // widest row headings ("地址250 通道10") and a few rows.
    void tableFitsThePage()
    {
        kvtest::WindowFixture f({.fakePort = 0});
        f.frm().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.frm()));
        // The page has to be the current tab, or the table would not be visible when it is
        // measured.
        f.c().SSTab1->setCurrentIndex(4);
        kvwin::MonitorPage& page = f.frm().monitor();
        kv::LineObserver& line = page.observer();
        // Ten channels at address 250 and the total make the 11 rows expected below.
        for (int channel = 1; channel <= 10; ++channel) {
            kv::SentFrame frame;
            frame.request = {kv::Command::Reading, 250, channel};
            for (int i = 0; i < 3; ++i) {
                line.frameSent(frame);
                line.exchangeJudged(
                    kv::verdictNow(frame.request, kv::Verdict::Sound, 0, microseconds(12'345'678)));
            }
        }
        page.refresh();
        // Pending layout work has to run before widths are read.
        QCoreApplication::processEvents();
        QTableView* t = page.tblCounters;
        QVERIFY(t->isVisible());
        QCOMPARE(t->model()->rowCount(), 11);
        QHeaderView* h = t->horizontalHeader();
        // A maximum of 0 means the scroll bar has nowhere to go.
        QCOMPARE(t->horizontalScrollBar()->maximum(), 0);
        QVERIFY2(h->length() <= t->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(h->length()).arg(t->viewport()->width())));
        const QFontMetrics fm(t->font());
        for (int c = 0; c < t->model()->columnCount(); ++c) {
            QVERIFY2(!h->isSectionHidden(c) &&
                         h->sectionViewportPosition(c) + h->sectionSize(c) <= t->viewport()->width(),
                     qPrintable(QString::number(c)));
            const QString heading = t->model()->headerData(c, Qt::Horizontal).toString();
            // Row 1 is the first channel's row.
            const QString widest = t->model()->index(1, c).data().toString();
            // A column needs the wider of its heading and its value, plus 8 pixels.
            const int need = std::max(fm.horizontalAdvance(heading), fm.horizontalAdvance(widest)) + 8;
            QVERIFY2(
                h->sectionSize(c) >= need,
                qPrintable(
                    QStringLiteral("%1: %2 px for %3 px").arg(heading).arg(h->sectionSize(c)).arg(need)));
        }
        // 12,345,678 µs is 12345.678 ms, shown as 12345.7. This confirms that the widths above
        // were checked against the long number.
        QCOMPARE(t->model()->index(1, kvwin::CountersModel::RttMax).data().toString(),
                 QStringLiteral("12345.7"));
    }
};

QTEST_MAIN(TestMonitorCounters)
#include "test_monitor_counters.moc"
