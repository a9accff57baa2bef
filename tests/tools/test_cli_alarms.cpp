// kv7200 read --alarms against the simulator, whose values are driven to
// raise and clear alarms: what stderr says, the line protocol on stdout, the
// MQTT states, events, group figures and Home Assistant discovery through a
// real Mosquitto, and the alert firing in a real Prometheus that scrapes
// /metrics with the shipped alerting rules. A bad rules file stops the run
// before anything is sent.
#include "plant_engines.h"
#include "test_cli_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

using namespace clitest;
using planttest::Broker;
using planttest::Collector;
using planttest::json;
using planttest::Message;
using planttest::onTopic;
using planttest::subscribed;
using planttest::Subscriber;
using planttest::waitForPort;

namespace
{

const QByteArray kRules = "\xEF\xBB\xBF"
                          "id,scope,target,kind,level,threshold,hysteresis,hold,window,name\r\n"
                          "hot,sensor,1-5,above,报警,20,1,2,,粮温过高\r\n"
                          "open,all,,not_wired,预警,,,,,\r\n"
                          "spot,group,上层,hot_spot,预警,50,,,,\r\n";
const QByteArray kNames =
    "channel,position,name,group\n1,1,北1,上层\n1,2,北2,上层\n1,5,中5,下层\n2,1,,下层\n";

// Prometheus scraping kv7200's /metrics every second, with the shipped alerting rules.
class Prometheus
{
  public:
    bool start(int target)
    {
        m_port = planttest::freePort();
        const QString rules = QStringLiteral(KV_SOURCE_DIR "/contrib/prometheus/kv7200-alerts.yml");
        QFile f(m_dir.filePath("prometheus.yml"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QStringLiteral("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                               "rule_files:\n  - %1\n"
                               "scrape_configs:\n  - job_name: kv7200\n    static_configs:\n"
                               "      - targets: ['127.0.0.1:%2']\n")
                    .arg(rules)
                    .arg(target)
                    .toUtf8());
        f.close();
        m_proc.setStandardErrorFile(m_dir.filePath("prometheus.log"));
        m_proc.start(planttest::program("prometheus"),
                     {"--config.file=" + m_dir.filePath("prometheus.yml"),
                      "--storage.tsdb.path=" + m_dir.filePath("data"),
                      QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port)});
        return m_proc.waitForStarted(5000) && waitForPort(m_port, std::chrono::seconds(30));
    }
    ~Prometheus()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000))
            m_proc.kill();
        m_proc.waitForFinished(3000);
    }
    // The answer of an instant query ("status", "data", or "error").
    QJsonObject answer(const QString& expr)
    {
        QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(m_port));
        // Encoded whole: a '+' left as it is would reach the server as a blank.
        url.setQuery(QStringLiteral("query=") + QString::fromLatin1(QUrl::toPercentEncoding(expr)),
                     QUrl::StrictMode);
        return QJsonDocument::fromJson(get(url)).object();
    }
    // The result vector of an instant query.
    QJsonArray query(const QString& expr) { return answer(expr)["data"].toObject()["result"].toArray(); }
    QByteArray get(const QUrl& url)
    {
        QNetworkReply* r = m_net.get(QNetworkRequest(url));
        QEventLoop loop;
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = r->readAll();
        r->deleteLater();
        return body;
    }
    template <class Pred> bool waitFor(const QString& expr, Pred pred, std::chrono::seconds timeout)
    {
        const auto end = planttest::Clock::now() + timeout;
        while (planttest::Clock::now() < end) {
            if (pred(query(expr)))
                return true;
            QTest::qWait(300);
        }
        return false;
    }
    [[nodiscard]] QString log() const
    {
        QFile f(m_dir.filePath("prometheus.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(3000)) : QString();
    }

  private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    QNetworkAccessManager m_net;
    int m_port = 0;
};

QList<QJsonObject> payloads(Subscriber& sub, const QString& topic)
{
    QList<QJsonObject> out;
    for (const Message& m : onTopic(sub.messages(), topic))
        out << json(m.payload);
    return out;
}

bool waitForState(Subscriber& sub, const QString& topic, const QString& state)
{
    return sub.waitFor([&](const QList<Message>& all) {
        const auto on = onTopic(all, topic);
        return !on.isEmpty() && json(on.last().payload)["state"].toString() == state;
    });
}

} // namespace

class TestCliAlarms : public QObject
{
    Q_OBJECT

  private slots:
    void raisedAndClearedThroughEveryOutput();
    void summaryOfRecordings();
    void badRulesFileStopsTheRun_data();
    void badRulesFileStopsTheRun();
};

void TestCliAlarms::raisedAndClearedThroughEveryOutput()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "2", "--sensors", "8"}));
    ConfigDir cfg;
    cfg.write("alarms-1.csv", kRules);
    cfg.write("names-1.csv", kNames);
    Broker broker;
    QVERIFY(broker.start());
    Subscriber sub;
    QVERIFY(sub.start(broker, "#"));
    QVERIFY(subscribed(broker, sub, "probe/alarms"));
    const int metrics = planttest::freePort();
    Prometheus prom;
    QVERIFY2(prom.start(metrics), qPrintable(prom.log()));

    Collector kv;
    kv.start(QStringList{"read"} + line(sim, cfg) +
             QStringList{"-c", "1,2", "-n", "8", "-i", "300", "-f", "influx", "--alarms",
                         QDir(cfg.path()).filePath("alarms-1.csv"), "--mqtt",
                         QStringLiteral("mqtt://127.0.0.1:%1/kv").arg(broker.port()), "--ha-discovery",
                         "--listen", QStringLiteral("127.0.0.1:%1").arg(metrics)});

    // Every rule is known from the first round on, standing or not.
    QVERIFY2(waitForState(sub, "kv/1/alarm/hot", "OFF"), kv.err().constData());
    QVERIFY(waitForState(sub, "kv/1/alarm/open", "OFF"));
    const auto hotConfig = payloads(sub, "homeassistant/binary_sensor/kv7200_kv_1_alarm_hot/config");
    QCOMPARE(hotConfig.size(), 1);
    QCOMPARE(hotConfig[0]["device_class"].toString(), QStringLiteral("heat"));
    QCOMPARE(hotConfig[0]["state_topic"].toString(), QStringLiteral("kv/1/alarm/hot"));
    QCOMPARE(hotConfig[0]["name"].toString(), QStringLiteral("报警 粮温过高"));
    const auto openConfig = payloads(sub, "homeassistant/binary_sensor/kv7200_kv_1_alarm_open/config");
    QCOMPARE(openConfig.size(), 1);
    QCOMPARE(openConfig[0]["device_class"].toString(), QStringLiteral("problem"));
    // The groups' figures: 上层 is 1-1 and 1-2 (16.01, 16.02); 下层 1-5 and 2-1 (16.05, 17.01).
    QVERIFY(sub.waitFor([](const QList<Message>& all) { return !onTopic(all, "kv/1/groups").isEmpty(); }));
    const QJsonArray groups = payloads(sub, "kv/1/groups").last()["groups"].toArray();
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups[0].toObject()["group"].toString(), QStringLiteral("上层"));
    QCOMPARE(groups[0].toObject()["count"].toInt(), 2);
    QCOMPARE(groups[0].toObject()["min"].toDouble(), 16.01);
    QCOMPARE(groups[0].toObject()["max"].toDouble(), 16.02);
    QCOMPARE(groups[1].toObject()["group"].toString(), QStringLiteral("下层"));
    QCOMPARE(groups[1].toObject()["mean"].toDouble(), 16.53);
    QVERIFY(onTopic(sub.messages(), "kv/1/alarm_event").isEmpty());

    // 30.00 °C at 1-5: raised after two readings; the place's state is retained.
    QVERIFY(sim.command("raw 1:5=0BB8"));
    QVERIFY2(waitForState(sub, "kv/1/alarm/hot/1/5", "ON"), kv.err().constData());
    const auto raised = payloads(sub, "kv/1/alarm_event");
    QCOMPARE(raised.size(), 1);
    QCOMPARE(raised[0]["event"].toString(), QStringLiteral("raised"));
    QCOMPARE(raised[0]["rule"].toString(), QStringLiteral("hot"));
    QCOMPARE(raised[0]["level"].toString(), QStringLiteral("报警"));
    QCOMPARE(raised[0]["value"].toString(), QStringLiteral("30.00"));
    QCOMPARE(raised[0]["name"].toString(), QStringLiteral("中5"));
    QCOMPARE(raised[0]["group"].toString(), QStringLiteral("下层"));
    QCOMPARE(raised[0]["threshold"].toDouble(), 20.0);
    QVERIFY(waitForState(sub, "kv/1/alarm/hot", "ON"));
    QCOMPARE(payloads(sub, "kv/1/alarm/hot").last()["places"].toArray().size(), 1);

    // Prometheus scrapes the alarm and its rule fires.
    QVERIFY2(prom.waitFor(
                 "ALERTS{alertname=\"KV7200Alarm\",alertstate=\"firing\"}",
                 [](const QJsonArray& r) {
                     return r.size() == 1 &&
                            r[0].toObject()["metric"].toObject()["rule"].toString() == "hot" &&
                            r[0].toObject()["metric"].toObject()["sensor"].toString() == "5";
                 },
                 std::chrono::seconds(40)),
             qPrintable(prom.log()));
    QVERIFY(prom.waitFor(
        "kv7200_alarm_threshold{rule=\"hot\"}",
        [](const QJsonArray& r) {
            return r.size() == 1 && r[0].toObject()["value"].toArray()[1].toString() == "20";
        },
        std::chrono::seconds(10)));
    QVERIFY(prom.waitFor(
        "kv7200_group_celsius{group=\"下层\",stat=\"max\"}",
        [](const QJsonArray& r) {
            return r.size() == 1 && r[0].toObject()["value"].toArray()[1].toString() == "30";
        },
        std::chrono::seconds(10)));

    // The Grafana dashboard asks only for what /metrics serves, and each of its queries works in
    // Prometheus and finds something while an alarm stands.
    {
        QFile f(QStringLiteral(KV_SOURCE_DIR "/contrib/grafana/kv7200-dashboard.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject dashboard = QJsonDocument::fromJson(f.readAll()).object();
        QStringList exprs;
        for (const auto& panel : dashboard["panels"].toArray())
            for (const auto& t : panel.toObject()["targets"].toArray())
                exprs << t.toObject()["expr"].toString();
        QVERIFY(exprs.size() >= 6);
        const QString served =
            QString::fromUtf8(prom.get(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(metrics))));
        static const QRegularExpression name(QStringLiteral("kv7200_[a-z_]+"));
        for (const QString& e : exprs) {
            auto it = name.globalMatch(e);
            while (it.hasNext()) {
                const QString n = it.next().captured(0);
                QVERIFY2(served.contains(QStringLiteral("# TYPE %1 ").arg(n)), qPrintable(n));
            }
            const QString concrete = QString(e).replace(QStringLiteral("$address"), QStringLiteral(".+"));
            const QJsonObject a = prom.answer(concrete);
            QVERIFY2(a["status"].toString() == "success",
                     qPrintable(concrete + ": " + a["error"].toString()));
            QVERIFY2(!a["data"].toObject()["result"].toArray().isEmpty(), qPrintable(concrete));
        }
    }

    // 19.50 is within the hysteresis (20 - 1): still standing; 18.00 clears it.
    QVERIFY(sim.command("raw 1:5=079E"));
    QVERIFY(sim.command("not-wired 2:3"));
    QVERIFY(waitForState(sub, "kv/1/alarm/open/2/3", "ON"));
    QCOMPARE(payloads(sub, "kv/1/alarm/hot/1/5").last()["state"].toString(), QStringLiteral("ON"));
    QVERIFY(sim.command("raw 1:5=0708"));
    QVERIFY(waitForState(sub, "kv/1/alarm/hot/1/5", "OFF"));
    QVERIFY(waitForState(sub, "kv/1/alarm/hot", "OFF"));
    QVERIFY(prom.waitFor(
        "ALERTS{alertname=\"KV7200Alarm\",alertstate=\"firing\"}",
        [](const QJsonArray& r) { return r.isEmpty(); }, std::chrono::seconds(40)));
    QVERIFY(prom.waitFor(
        "ALERTS{alertname=\"KV7200Warning\",alertstate=\"firing\",rule=\"open\",channel=\"2\",sensor=\"3\"}",
        [](const QJsonArray& r) { return r.size() == 1; }, std::chrono::seconds(40)));
    // A broker that lost its retained messages and restarted is told the discovery again.
    {
        QProcess clear;
        clear.start(planttest::program("mosquitto_pub"),
                    {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-r", "-n", "-t",
                     "homeassistant/binary_sensor/kv7200_kv_1_alarm_hot/config"});
        QVERIFY(clear.waitForFinished(5000) && clear.exitCode() == 0);
    }
    broker.stop();
    QVERIFY(broker.restart());
    Subscriber fresh;
    QVERIFY(fresh.start(broker, "homeassistant/#"));
    QVERIFY2(fresh.waitFor([](const QList<Message>& all) {
        const auto on = onTopic(all, "homeassistant/binary_sensor/kv7200_kv_1_alarm_hot/config");
        return !on.isEmpty() && !on.last().payload.isEmpty();
    }),
             kv.err().constData());
    QCOMPARE(kv.terminate(), 0);

    QStringList events;
    for (const QJsonObject& e : payloads(sub, "kv/1/alarm_event"))
        events << e["event"].toString() + ' ' + e["rule"].toString() + ' ' +
                      QString::number(e["channel"].toInt()) + '-' + QString::number(e["sensor"].toInt()) +
                      ' ' + e["value"].toString();
    QCOMPARE(events,
             (QStringList{"raised hot 1-5 30.00", "raised open 2-3 未接线", "cleared hot 1-5 18.00"}));
    // The states are retained, the events not: a subscriber that comes later gets the one, not the other.
    Subscriber late;
    QVERIFY(late.start(broker, "kv/1/#"));
    QVERIFY(late.waitFor([](const QList<Message>& all) {
        const auto on = onTopic(all, "kv/1/alarm/open/2/3");
        return !on.isEmpty() && json(on.last().payload)["state"].toString() == "ON";
    }));
    QCOMPARE(json(onTopic(late.messages(), "kv/1/alarm/hot/1/5").last().payload)["state"].toString(),
             QStringLiteral("OFF"));
    QVERIFY(onTopic(late.messages(), "kv/1/alarm_event").isEmpty());

    // stdout: a line protocol line per change, the groups every round; stderr says each change.
    const QString out = QString::fromUtf8(kv.out());
    QVERIFY(out.contains(
        QStringLiteral("kv7200_alarm,address=1,channel=1,sensor=5,rule=hot,level=alarm,kind=above "
                       "active=true,value=\"30.00\",threshold=20,text=\"高于 20.00 °C\",name=\"中5\","
                       "group=\"下层\" ")));
    QVERIFY(out.contains(
        QStringLiteral("kv7200_alarm,address=1,channel=1,sensor=5,rule=hot,level=alarm,kind=above "
                       "active=false,value=\"18.00\"")));
    QVERIFY(out.contains(
        QStringLiteral("kv7200_group,address=1,group=上层 count=2i,members=2i,min=16.01,max=16.02,"
                       "mean=16.02 ")));
    const QString err = QString::fromUtf8(kv.err());
    QVERIFY2(
        err.contains(QStringLiteral("alarm raised: 报警 hot address 1 channel 1 sensor 5 (中5, 下层): 30.00, "
                                    "高于 20.00 °C")),
        qPrintable(err));
    QVERIFY(err.contains(
        QStringLiteral("alarm cleared: 报警 hot address 1 channel 1 sensor 5 (中5, 下层): 18.00")));
}

// kv7200 summary over what kv7200 read -f csv recorded: per day, module and group, from a file or a folder.
void TestCliAlarms::summaryOfRecordings()
{
    Sim sim;
    QVERIFY(sim.start({"--static", "--channels", "2", "--sensors", "4"}));
    ConfigDir cfg;
    cfg.write("names-1.csv", "channel,position,name,group\n1,1,a,上层\n1,2,b,上层\n2,4,c,下层\n");
    cfg.write("alarms-1.csv", "id,scope,kind,level,threshold\nwarm,all,above,预警,17.02\n");
    const Result rec = runCli(QStringList{"read"} + line(sim, cfg) +
                              QStringList{"-c", "1,2", "-n", "4", "-r", "2", "-i", "100", "-f", "csv"});
    QCOMPARE(rec.exitCode, 0);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("rec");
    QFile f(QDir(dir.path()).filePath("rec/day.csv"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(rec.out);
    f.close();
    const QString out = QDir(dir.path()).filePath("summary.csv");
    const QString html = QDir(dir.path()).filePath("summary.html");
    const Result r = runCli({"summary", QDir(dir.path()).filePath("rec"), "--config-dir", cfg.path(), "-o",
                             out, "--html", html, "--title", "1号仓日报"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QFile s(out);
    QVERIFY(s.open(QIODevice::ReadOnly));
    const QString today = QString::fromUtf8(rec.out.split('\n').value(1).left(10));
    const QByteArray summary = s.readAll();
    QVERIFY(summary.startsWith("\xEF\xBB\xBF")); // for a spreadsheet
    QCOMPARE(QString::fromUtf8(summary).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
             (QStringList{
                 QStringLiteral("date,address,group,count,min,max,mean,hottest,rise_24h,rise_at,alarms,"
                                "alarm_list"),
                 today + QStringLiteral(",1,,16,16.01,17.04,16.53,2-4 17.04; 2-3 17.03; 2-2 17.02,0.00,,2,"
                                        "warm 2-3; warm 2-4"),
                 today + QStringLiteral(",1,上层,4,16.01,16.02,16.02,1-2 16.02; 1-1 16.01,0.00,,0,"),
                 today + QStringLiteral(",1,下层,2,17.04,17.04,17.04,2-4 17.04,0.00,,1,warm 2-4")}));
    QFile h(html);
    QVERIFY(h.open(QIODevice::ReadOnly));
    QVERIFY(h.readAll().contains("<h1>1号仓日报</h1>"));

    // -o by its ending: the report as HTML, or as PDF (through the module kv7200-pdf), read back.
    const QString page = QDir(dir.path()).filePath("report.HTML");
    const QString pdf = QDir(dir.path()).filePath("report.pdf");
    for (const QString& o : {page, pdf}) {
        const Result w = runCli({"summary", QDir(dir.path()).filePath("rec"), "--config-dir", cfg.path(),
                                 "-o", o, "--title", "1号仓日报"});
        QCOMPARE(w.exitCode, 0);
        QVERIFY2(w.err.isEmpty(), w.err.constData());
        QVERIFY(w.out.isEmpty());
    }
    QFile p(page);
    QVERIFY(p.open(QIODevice::ReadOnly));
    const QByteArray pageText = p.readAll();
    QVERIFY(pageText.startsWith("<!DOCTYPE html>"));
    QVERIFY(pageText.contains("<tr class=\"attention\"><td>" + today.toUtf8() +
                              "</td><td class=\"num\">1</td><td>下层</td><td class=\"num\">2</td>"));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY(info.waitForFinished(10000));
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(infoText.contains(QStringLiteral("Title:           1号仓日报")) && infoText.contains("A4"),
             qPrintable(infoText));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(10000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    for (const QString& expected :
         {QStringLiteral("1号仓日报"), QStringLiteral("日期 %1（1天）").arg(today),
          QStringLiteral("报警 2次"),
          today + QStringLiteral(" 1 全部 16 16.01 17.04 16.53 2-4 17.04，2-3 17.03，2-2 17.02 0.00"),
          today + QStringLiteral(" 1 下层 2 17.04 17.04 17.04 2-4 17.04 0.00 1：warm 2-4"),
          QStringLiteral("第 1 页，共 1 页")})
        QVERIFY2(words.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + words));

    const Result missing =
        runCli({"summary", QDir(dir.path()).filePath("nothing.csv"), "--config-dir", cfg.path()});
    QCOMPARE(missing.exitCode, 2);
    QVERIFY2(missing.errText().contains(QStringLiteral("nothing.csv: it does not exist")),
             qPrintable(missing.errText()));
}

void TestCliAlarms::badRulesFileStopsTheRun_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QString>("error");
    QTest::newRow("bad level on line 3")
        << QByteArray("id,scope,kind,level,threshold\nhot,all,above,报警,30\ncold,all,below,严重,-5\n")
        << QStringLiteral("alarms-1.csv: 第3行：级别“严重”应为预警或报警");
    QTest::newRow("GBK")
        << QByteArray("id,scope,target,kind,level,threshold\nhot,group,\xC9\xCF,above,\xB1\xA8,30\n")
        << QStringLiteral("alarms-1.csv: 第2行：不是UTF-8文本");
}

void TestCliAlarms::badRulesFileStopsTheRun()
{
    QFETCH(QByteArray, rules);
    QFETCH(QString, error);
    Sim sim;
    QVERIFY(sim.start({"--static"}));
    ConfigDir cfg;
    cfg.write("alarms-1.csv", rules);
    const Result r = runCli(QStringList{"read"} + line(sim, cfg) +
                            QStringList{"-c", "1", "--alarms", QDir(cfg.path()).filePath("alarms-1.csv")});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.errText().contains(error), qPrintable(r.errText()));
    QVERIFY(r.out.isEmpty());
    QVERIFY(sim.requests().isEmpty());
}

QTEST_MAIN(TestCliAlarms)
#include "test_cli_alarms.moc"
