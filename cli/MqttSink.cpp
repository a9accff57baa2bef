#include "MqttSink.h"

#include "Commands.h"
#include "PlantSinks.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvcli
{

namespace
{

// Messages handed to the library and not yet acknowledged (QoS 0: not yet written to the
// socket); the rest waits in our queue, where the oldest can still be dropped.
constexpr int kWindow = 100;
constexpr int kKeepAliveSeconds = 30;
// A broker that takes no connection within this is said to give no answer (a silent host or filter).
constexpr std::chrono::seconds kConnectTimeout{10};
constexpr const char* kLost = "connection lost";

// How many PEM certificates the file holds: a file that is no certificate must be
// named as such, not as a CA that did not sign the broker's.
int certificatesIn(const std::string& path)
{
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (!bio)
        return 0;
    int n = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_free(cert);
        ++n;
    }
    BIO_free(bio);
    return n;
}

struct LibInit {
    LibInit() { mosquitto_lib_init(); }
    ~LibInit() { mosquitto_lib_cleanup(); }
};

} // namespace

class MqttSink::Impl
{
  public:
    explicit Impl(MqttOptions o) : m_o(std::move(o)), m_statusTopic(kv::mqttStatusTopic(m_o.prefix)) {}

    ~Impl()
    {
        stopThread();
        if (m_mosq)
            mosquitto_destroy(m_mosq);
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
    }

    bool start(std::string& error)
    {
        static LibInit init;
        if (m_o.tls && !m_o.caFile.empty() && certificatesIn(m_o.caFile) == 0) {
            error =
                "--mqtt-ca " + m_o.caFile + " holds no certificate (PEM, \"-----BEGIN CERTIFICATE-----\")";
            return false;
        }
        std::string id = m_o.clientId;
        if (id.empty()) {
            char host[64] = {};
            ::gethostname(host, sizeof host - 1);
            id = "kv7200-" + std::string(host) + '-' + std::to_string(::getpid());
        }
        m_mosq = mosquitto_new(id.c_str(), true, this);
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (!m_mosq || m_wakeFd < 0) {
            error = "cannot create the MQTT client";
            return false;
        }
        // MQTT 5: the number topics carry the reading's time as a user property.
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        int rc = MOSQ_ERR_SUCCESS;
        if (!m_o.user.empty())
            rc = mosquitto_username_pw_set(m_mosq, m_o.user.c_str(),
                                           m_o.hasPassword ? m_o.password.c_str() : nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_will_set(m_mosq, m_statusTopic.c_str(), 7, "offline", m_o.qos, true);
        if (rc == MOSQ_ERR_SUCCESS && m_o.tls)
            rc =
                mosquitto_tls_set(m_mosq, m_o.caFile.empty() ? nullptr : m_o.caFile.c_str(),
                                  m_o.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = std::string("MQTT: ") + mosquitto_strerror(rc);
            return false;
        }
        if (m_o.haPrefix) {
            for (int address : m_o.addresses) {
                const kv::HaModule module{address,   m_o.channels,    m_o.start,
                                          m_o.count, m_o.expireAfter, KV_VERSION};
                const auto names = m_o.names.find(address);
                kv::HaNames name;
                if (names != m_o.names.end())
                    name = [&n = names->second](int channel, int position) {
                        return n.name(channel, position);
                    };
                for (kv::MqttMessage& m :
                     kv::haFormerConfigsRemoved(*m_o.haPrefix, m_o.prefix, m_o.tags, module))
                    m_discovery.push_back(std::move(m));
                m_devices.push_back(kv::haDevice(*m_o.haPrefix, m_o.prefix, m_o.tags, module, name));
            }
            // The former configs go first, so Home Assistant has let go of their ids.
            for (kv::MqttMessage& m : m_devices)
                m_discovery.push_back(std::move(m));
            m_devices.clear();
        }
        mosquitto_max_inflight_messages_set(m_mosq, kWindow);
        mosquitto_connect_v5_callback_set(
            m_mosq, [](mosquitto*, void* self, int result, int, const mosquitto_property*) {
                static_cast<Impl*>(self)->connected(result);
            });
        mosquitto_publish_callback_set(
            m_mosq, [](mosquitto*, void* self, int mid) { static_cast<Impl*>(self)->acknowledged(mid); });
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // A channel's messages join the round under way. While the queue holds more than the limit,
    // the oldest whole rounds not yet begun are dropped: the round under way always stays.
    void add(std::vector<kv::MqttMessage>&& messages)
    {
        {
            std::lock_guard lock(m_mutex);
            m_live = true;
            m_queued += messages.size();
            if (m_rounds.empty() || !m_rounds.back().open)
                m_rounds.push_back({{}, 0, !m_connected, false, true});
            Round& round = m_rounds.back();
            round.offline = round.offline || !m_connected;
            if (round.messages.empty())
                round.messages = std::move(messages);
            else
                round.messages.insert(round.messages.end(), std::make_move_iterator(messages.begin()),
                                      std::make_move_iterator(messages.end()));
            bool dropped = false;
            const std::size_t limit = this->limit();
            for (auto it = m_rounds.begin(); m_queued > limit && std::next(it) != m_rounds.end();) {
                if (it->started) {
                    ++it;
                    continue;
                }
                const std::size_t n = it->messages.size();
                m_queued -= n;
                // Truthful: a round that waited through an outage was dropped for it.
                if (it->offline || !m_connected) {
                    m_droppedUnreachable += n;
                    ++m_droppedRoundsUnreachable;
                } else {
                    m_droppedSlow += n;
                    ++m_droppedRoundsSlow;
                }
                it = m_rounds.erase(it);
                dropped = true;
            }
            if (dropped && !m_dropping) {
                m_dropping = true; // said once until the queue has drained
                m_notes.push_back("MQTT: more than " + std::to_string(limit) +
                                  " messages wait (--mqtt-queue)" +
                                  (m_connected ? ": the broker takes them slower than they are read"
                                               : " while the broker is unreachable") +
                                  "; the oldest whole rounds are dropped");
            }
        }
        wake();
    }

    void endRound()
    {
        std::lock_guard lock(m_mutex);
        if (!m_rounds.empty() && m_rounds.back().open) {
            m_rounds.back().open = false;
            m_largestRound = std::max(m_largestRound, m_rounds.back().messages.size());
        }
    }

    // Messages the queue may hold: --mqtt-queue, or by default so many rounds of the largest
    // seen, so that an outage keeps whole rounds of a large bus too.
    std::size_t limit() const
    {
        return m_o.queueRounds == 0 ? m_o.queueLimit
                                    : std::max(m_o.queueLimit, m_o.queueRounds * m_largestRound);
    }

    // <prefix>/modules as it is now; sent when it changes and after every connect.
    void setModules(std::string payload)
    {
        {
            std::lock_guard lock(m_mutex);
            if (payload == m_modules)
                return;
            m_modules = std::move(payload);
            m_modulesDirty = true;
        }
        wake();
    }

    // Gives the queue up to `ms` to drain, then says "offline" and disconnects.
    void finish(int ms)
    {
        {
            std::unique_lock lock(m_mutex);
            if (m_finishing)
                return;
            m_idle.wait_for(lock, std::chrono::milliseconds(ms),
                            [this] { return m_queued == 0 && m_inFlight == 0; });
            m_undelivered = m_queued + std::size_t(std::max(0, m_inFlight));
            m_finishing = true;
        }
        wake();
        if (m_thread.joinable())
            m_thread.join();
    }

    [[nodiscard]] MqttStats stats() const
    {
        std::lock_guard lock(m_mutex);
        MqttStats st;
        st.queued = m_queued;
        st.droppedUnreachable = m_droppedUnreachable;
        st.droppedSlow = m_droppedSlow;
        st.droppedRoundsUnreachable = m_droppedRoundsUnreachable;
        st.droppedRoundsSlow = m_droppedRoundsSlow;
        st.refused = m_refused;
        st.undelivered = m_undelivered;
        return st;
    }

    const MqttOptions& options() const { return m_o; }
    // Connections made so far: a new one after a lost one is when discovery is said again.
    [[nodiscard]] std::uint64_t connections() const
    {
        std::lock_guard lock(m_mutex);
        return m_connections;
    }

  private:
    using Clock = std::chrono::steady_clock;

    void wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
    }

    // The library's callbacks, all on the network thread.
    void connected(int result)
    {
        if (result != 0) {
            std::string why = mosquitto_reason_string(result);
            if (result == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION)
                why += " (the broker does not speak MQTT 5)";
            problem("the broker refused the connection: " + why);
            m_refusedNow = true; // said: the loop's own error that follows is no news
            return;
        }
        listenToLog(false);
        std::lock_guard lock(m_mutex);
        if (!m_problem.empty())
            m_notes.push_back("MQTT: connected to " + where());
        m_problem.clear();
        m_connected = true;
        ++m_connections;
        m_announce = true;
        m_modulesDirty = !m_modules.empty();
        m_delay = std::chrono::seconds(1);
    }

    void acknowledged(int mid)
    {
        std::lock_guard lock(m_mutex);
        if (m_inFlight > 0)
            --m_inFlight;
        if (mid == m_offlineMid)
            m_offlineSent = true;
        // Only finish() waits, and only for the queue to drain: no wake-up per message.
        if (m_queued == 0 && m_inFlight == 0)
            m_idle.notify_all();
    }

    // Hands queued messages to the library, in queue order, up to the window, taken
    // from the queue in one batch (one lock, not one per message).
    void publishPending()
    {
        std::vector<kv::MqttMessage> batch;
        std::size_t announced = 0; // batch[0..announced) is "online" and what goes with it
        {
            std::lock_guard lock(m_mutex);
            if (!m_connected || !m_live)
                return;
            if (m_announce) {
                m_announce = false;
                m_saidOnline = true;
                batch.push_back({m_statusTopic, "online", true, {}});
                batch.insert(batch.end(), m_discovery.begin(), m_discovery.end());
                announced = batch.size();
            }
            if (m_modulesDirty) {
                m_modulesDirty = false;
                batch.push_back({kv::mqttModulesTopic(m_o.prefix), m_modules, true, {}});
                ++announced;
            }
            const std::size_t room = m_inFlight >= kWindow ? 0 : std::size_t(kWindow - m_inFlight);
            std::size_t taken = 0;
            while (taken < room && !m_rounds.empty()) {
                Round& r = m_rounds.front();
                if (r.next == r.messages.size()) {
                    if (r.open)
                        break; // the round under way: its next channel is still being read
                    m_rounds.pop_front();
                    continue;
                }
                r.started = true;
                for (; r.next < r.messages.size() && taken < room; ++taken)
                    batch.push_back(std::move(r.messages[r.next++]));
                if (r.next == r.messages.size() && !r.open)
                    m_rounds.pop_front();
            }
            m_queued -= taken;
            if (m_queued == 0)
                m_dropping = false;
            m_inFlight += int(batch.size());
        }
        if (batch.empty())
            return;
        // Messages of one reading share their time: one property list for them all.
        mosquitto_property* props = nullptr;
        std::string propsTime;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const kv::MqttMessage& m = batch[i];
            if (m.time != propsTime) {
                mosquitto_property_free_all(&props);
                propsTime = m.time;
                if (!m.time.empty())
                    mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, "time",
                                                       m.time.c_str());
            }
            const int rc = mosquitto_publish_v5(m_mosq, nullptr, m.topic.c_str(), int(m.payload.size()),
                                                m.payload.data(), m_o.qos, m.retain, props);
            if (rc == MOSQ_ERR_SUCCESS)
                continue;
            std::lock_guard lock(m_mutex);
            if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST) {
                // Put back what was not taken, in order, as a round already begun; it goes out after the
                // reconnect.
                m_inFlight -= int(batch.size() - i);
                Round rest{{}, 0, true, true, false};
                for (std::size_t j = i; j < batch.size(); ++j) {
                    if (j < announced)
                        m_announce = m_modulesDirty = true; // said again after the reconnect
                    else
                        rest.messages.push_back(std::move(batch[j]));
                }
                m_queued += rest.messages.size();
                if (!rest.messages.empty())
                    m_rounds.push_front(std::move(rest));
                m_connected = false;
                break;
            }
            --m_inFlight;
            ++m_refused; // the broker would never take it (size, topic)
        }
        mosquitto_property_free_all(&props);
    }

    // Messages wait and the window has room for them: the loop must not sleep.
    bool moreToHand() const
    {
        std::lock_guard lock(m_mutex);
        return m_connected && m_live &&
               (m_announce || m_modulesDirty || (m_queued > 0 && m_inFlight < kWindow));
    }

    std::string where() const { return m_o.host + ':' + std::to_string(m_o.port); }

    // A connection that failed or broke: said once until it changes or the broker is back.
    void problem(std::string why)
    {
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed": the last part says it.
        if (const auto at = why.rfind("::"); at != std::string::npos)
            why.erase(0, at + 2);
        std::lock_guard lock(m_mutex);
        if (why == m_problem)
            return;
        m_problem = why;
        std::string note = why == kLost ? "MQTT: lost the connection to " + where()
                                        : "MQTT: cannot connect to " + where() + ": " + why;
        if (why.find("certificate") != std::string::npos)
            note += m_o.caFile.empty()
                        ? " (give the CA of the broker's certificate with --mqtt-ca)"
                        : " (--mqtt-ca " + m_o.caFile + " did not sign the broker's certificate)";
        m_notes.push_back(note + "; the readings wait in memory and it is tried again");
    }

    // Why a connection attempt or a connected loop failed.
    std::string failure(int rc, int err, bool wasConnected)
    {
        std::string why = std::exchange(m_logError, {});
        const int socketError = std::exchange(m_socketError, 0);
        if (wasConnected)
            return kLost;
        if (std::exchange(m_timedOut, false))
            return "no answer within " + std::to_string(kConnectTimeout.count()) + " s";
        if (!why.empty())
            return why;
        if (socketError != 0)
            return std::strerror(socketError);
        if (rc == MOSQ_ERR_ERRNO)
            return std::strerror(err);
        if (rc == MOSQ_ERR_EAI)
            return "the name " + m_o.host + " does not resolve";
        if (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_PROTOCOL)
            return "the connection was closed before the broker answered";
        return mosquitto_strerror(rc);
    }

    // The library says why a TLS handshake failed only in its log. It formats every line
    // it logs (two per message) when a callback is set: set only while connecting.
    void listenToLog(bool on)
    {
        if (!on) {
            mosquitto_log_callback_set(m_mosq, nullptr);
            return;
        }
        mosquitto_log_callback_set(m_mosq, [](mosquitto*, void* self, int level, const char* text) {
            if ((level & MOSQ_LOG_ERR) && text)
                static_cast<Impl*>(self)->m_logError = text;
        });
    }

  public:
    // What the network thread has to say, for the main thread to report.
    std::vector<std::string> takeNotes()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_notes, {});
    }

  private:
    // Waits for `d` or a wake-up; false when the run is ending.
    bool pause(std::chrono::milliseconds d)
    {
        const auto end = Clock::now() + d;
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_finishing || m_stop)
                    return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0)
                return true;
            pollfd p{m_wakeFd, POLLIN, 0};
            ::poll(&p, 1, int(left.count()));
            std::uint64_t n = 0;
            [[maybe_unused]] const auto r = ::read(m_wakeFd, &n, sizeof n);
        }
    }

    // The network thread: connect, serve the socket, reconnect after 1 s, 2 s, ... up to 30 s.
    // One thread makes every library call, so a publish is written at once, not handed over.
    void run()
    {
        bool first = true;
        for (;;) {
            listenToLog(true);
            const int rc =
                first ? mosquitto_connect_async(m_mosq, m_o.host.c_str(), m_o.port, kKeepAliveSeconds)
                      : mosquitto_reconnect_async(m_mosq);
            first = false;
            int loopRc = rc;
            if (rc == MOSQ_ERR_SUCCESS && serve(loopRc))
                return;
            const int err = errno; // for MOSQ_ERR_ERRNO
            bool wasConnected = false;
            {
                std::lock_guard lock(m_mutex);
                wasConnected = m_connected;
            }
            if (loopRc != MOSQ_ERR_CONN_REFUSED &&
                !std::exchange(m_refusedNow, false)) // a refusal was said with its reason
                problem(failure(loopRc, err, wasConnected));
            {
                std::lock_guard lock(m_mutex);
                m_connected = false;
                for (Round& r : m_rounds)
                    r.offline = true; // they wait for the broker now
                if (m_o.qos == 0)
                    m_inFlight = 0; // QoS 0 messages not written are gone with the connection
                m_idle.notify_all();
            }
            const auto delay = m_delay;
            m_delay = std::min(m_delay * 2, std::chrono::milliseconds(30'000));
            if (!pause(delay))
                return;
        }
    }

    // DISCONNECT after whatever is queued before it (a CONNECT not yet written, too),
    // written before the socket closes; a connection not yet made gets nothing.
    void leaveCleanly()
    {
        if (mosquitto_socket(m_mosq) < 0 || mosquitto_disconnect(m_mosq) != MOSQ_ERR_SUCCESS)
            return;
        const auto by = Clock::now() + std::chrono::milliseconds(500);
        while (mosquitto_loop_write(m_mosq, 1) == MOSQ_ERR_SUCCESS && mosquitto_want_write(m_mosq) &&
               Clock::now() < by) {
            pollfd p{mosquitto_socket(m_mosq), POLLOUT, 0};
            if (p.fd < 0 || ::poll(&p, 1, 50) < 0)
                return;
        }
    }

    // Until the connection fails (false, `rc` says how) or the run ends (true).
    bool serve(int& rc)
    {
        std::optional<Clock::time_point> offlineBy;
        const auto connectBy = Clock::now() + kConnectTimeout;
        m_socketError = 0;
        for (;;) {
            bool finishing = false;
            bool online = false;
            {
                std::lock_guard lock(m_mutex);
                finishing = m_finishing || m_stop;
                online = m_connected && m_saidOnline;
            }
            if (finishing && !offlineBy) {
                if (!online) {
                    // Never said "online": nothing to take back, and a clean leave sends no will.
                    // Also while the broker's answer to CONNECT is still on its way: it may have
                    // taken the CONNECT (and the will) already, and a socket closed without a
                    // DISCONNECT would have it publish "offline" for a run that never began.
                    leaveCleanly();
                    return true;
                }
                // A clean disconnect sends no will: say it ourselves, then leave.
                int mid = 0;
                if (mosquitto_publish(m_mosq, &mid, m_statusTopic.c_str(), 7, "offline", m_o.qos, true) !=
                    MOSQ_ERR_SUCCESS)
                    return true;
                {
                    std::lock_guard lock(m_mutex);
                    m_offlineMid = mid;
                    ++m_inFlight;
                }
                offlineBy = Clock::now() + std::chrono::seconds(2);
            }
            if (offlineBy) {
                bool sent = false;
                {
                    std::lock_guard lock(m_mutex);
                    sent = m_offlineSent;
                }
                if (sent || Clock::now() > *offlineBy) {
                    mosquitto_disconnect(m_mosq);
                    mosquitto_loop_write(m_mosq, 1);
                    return true;
                }
            } else {
                publishPending();
            }
            const int sock = mosquitto_socket(m_mosq);
            if (sock < 0) {
                rc = MOSQ_ERR_NO_CONN;
                return false;
            }
            pollfd fds[2] = {{sock, short(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0)), 0},
                             {m_wakeFd, POLLIN, 0}};
            // QoS 0 gets no acknowledgement to wake us: while the window has room and messages
            // wait, only look at the socket and go on.
            ::poll(fds, 2, offlineBy ? 50 : (moreToHand() ? 0 : 1000));
            if (fds[1].revents & POLLIN) {
                std::uint64_t n = 0;
                [[maybe_unused]] const auto r = ::read(m_wakeFd, &n, sizeof n);
            }
            if (fds[0].revents & (POLLHUP | POLLERR)) {
                // Why the socket failed (refused, unreachable, ...): the library closes it unsaid.
                int err = 0;
                socklen_t len = sizeof err;
                if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0)
                    m_socketError = err;
            }
            if (!online && !offlineBy && Clock::now() > connectBy) {
                m_timedOut = true;
                rc = MOSQ_ERR_NO_CONN;
                return false;
            }
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) &&
                (rc = mosquitto_loop_read(m_mosq, 1)) != MOSQ_ERR_SUCCESS)
                return false;
            if ((fds[0].revents & POLLOUT) && (rc = mosquitto_loop_write(m_mosq, 1)) != MOSQ_ERR_SUCCESS)
                return false;
            if ((rc = mosquitto_loop_misc(m_mosq)) != MOSQ_ERR_SUCCESS)
                return false;
        }
    }

    void stopThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        if (m_wakeFd >= 0)
            wake();
        if (m_thread.joinable())
            m_thread.join();
    }

    MqttOptions m_o;
    std::string m_statusTopic;
    mosquitto* m_mosq = nullptr;
    int m_wakeFd = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    struct Round {
        std::vector<kv::MqttMessage> messages;
        std::size_t next = 0; // the first not yet handed to the library
        bool offline = false; // waited while the broker could not be reached
        bool started = false; // partly handed over: never dropped, so no round arrives cut
        bool open = false;    // the round under way: channels still join it
    };
    std::deque<Round> m_rounds;
    std::size_t m_queued = 0; // messages in m_rounds not yet handed over
    std::size_t m_largestRound = 0;
    int m_inFlight = 0;
    std::size_t m_droppedUnreachable = 0;
    std::size_t m_droppedSlow = 0;
    std::size_t m_droppedRoundsUnreachable = 0;
    std::size_t m_droppedRoundsSlow = 0;
    std::size_t m_refused = 0;
    bool m_dropping = false;
    bool m_connected = false;
    bool m_announce = false;
    bool m_live = false;                      // the first reading came: the port is open
    bool m_saidOnline = false;                // "online" went out
    std::vector<kv::MqttMessage> m_discovery; // Home Assistant's configs, said after every connect
    std::vector<kv::MqttMessage> m_devices;
    std::string m_modules; // <prefix>/modules as it is now
    bool m_modulesDirty = false;
    bool m_stop = false;
    bool m_finishing = false;
    std::vector<std::string> m_notes;
    std::string m_problem;  // the connection problem said last; empty while connected
    std::string m_logError; // the library's last error line (network thread)
    int m_socketError = 0;  // the socket's own error, taken before the library closes it
    bool m_timedOut = false;
    bool m_refusedNow = false; // the broker's CONNACK refused this attempt
    std::uint64_t m_connections = 0;
    std::size_t m_undelivered = 0;
    int m_offlineMid = -1;
    bool m_offlineSent = false;
    std::chrono::milliseconds m_delay{1000};
};

std::unique_ptr<MqttSink> MqttSink::create(const MqttOptions& options, std::string& error)
{
    auto impl = std::make_unique<Impl>(options);
    if (!impl->start(error))
        return nullptr;
    return std::unique_ptr<MqttSink>(new MqttSink(std::move(impl)));
}

MqttSink::MqttSink(std::unique_ptr<Impl> impl) : m_impl(std::move(impl))
{
}

MqttSink::~MqttSink()
{
    endRound();
    m_impl->finish(0);
}

// A channel's messages go to the network thread as soon as it is read.
void MqttSink::add(const ChannelReading& reading)
{
    const MqttOptions& o = m_impl->options();
    m_up[reading.address] = true;
    std::vector<kv::MqttMessage> messages = kv::mqttMessages(reading, o.prefix, o.perSensor, o.tags);
    if (o.influx)
        messages.push_back(
            {o.prefix + "/influx", kv::influxLines(reading, "kv7200", o.tags), false, reading.timeText});
    m_impl->add(std::move(messages));
}

void MqttSink::failed(const ChannelFailure& failure)
{
    const MqttOptions& o = m_impl->options();
    m_up.try_emplace(failure.address, false);
    std::vector<kv::MqttMessage> messages{kv::mqttMessage(failure, o.prefix, o.tags)};
    if (o.influx)
        messages.push_back(
            {o.prefix + "/influx", kv::influxLines(failure, "kv7200", o.tags), false, failure.timeText});
    m_impl->add(std::move(messages));
}

// The alarms' messages join the round under way, as its channels do.
void MqttSink::publish(std::vector<kv::MqttMessage> messages)
{
    if (!messages.empty())
        m_impl->add(std::move(messages));
}

void MqttSink::endRound()
{
    for (const std::string& note : m_impl->takeNotes())
        report(QString::fromStdString(note),
               note.find(": connected to ") != std::string::npos ? Severity::Info : Severity::Warning);
    m_impl->endRound();
    if (m_up.empty())
        return;
    // A module not asked this round (an interrupted one) keeps what was said of it.
    for (const auto& [address, up] : m_up)
        m_last[address] = up;
    m_up.clear();
    std::vector<std::pair<int, bool>> modules;
    for (int address : m_impl->options().addresses)
        modules.emplace_back(address, m_last.count(address) && m_last[address]);
    for (const auto& [address, up] : m_last)
        if (std::find(m_impl->options().addresses.begin(), m_impl->options().addresses.end(), address) ==
            m_impl->options().addresses.end())
            modules.emplace_back(address, up);
    m_impl->setModules(kv::mqttModulesPayload(modules));
}

void MqttSink::finish(int ms)
{
    endRound();
    m_impl->finish(ms);
    for (const std::string& note : m_impl->takeNotes())
        report(QString::fromStdString(note), Severity::Warning);
}

MqttStats MqttSink::stats() const
{
    MqttStats st = m_impl->stats();
    st.connections = m_impl->connections();
    return st;
}

} // namespace kvcli
