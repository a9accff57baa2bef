#include "MqttSink.h"

#include "PlantSinks.h"

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace kvcli
{

namespace
{

// Messages handed to the library and not yet acknowledged; the rest waits in our queue,
// where the oldest can still be dropped.
constexpr int kWindow = 100;
constexpr int kKeepAliveSeconds = 30;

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
        stopSender();
        if (m_mosq) {
            mosquitto_disconnect(m_mosq);
            mosquitto_loop_stop(m_mosq, true);
            mosquitto_destroy(m_mosq);
        }
    }

    bool start(std::string& error)
    {
        static LibInit init;
        std::string id = m_o.clientId;
        if (id.empty()) {
            char host[64] = {};
            ::gethostname(host, sizeof host - 1);
            id = "kv7200-" + std::string(host) + '-' + std::to_string(::getpid());
        }
        m_mosq = mosquitto_new(id.c_str(), true, this);
        if (!m_mosq) {
            error = "cannot create the MQTT client";
            return false;
        }
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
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
        mosquitto_max_inflight_messages_set(m_mosq, kWindow);
        mosquitto_reconnect_delay_set(m_mosq, 1, 30, true);
        mosquitto_connect_callback_set(
            m_mosq, [](mosquitto*, void* self, int result) { static_cast<Impl*>(self)->connected(result); });
        mosquitto_disconnect_callback_set(
            m_mosq, [](mosquitto*, void* self, int) { static_cast<Impl*>(self)->disconnected(); });
        mosquitto_publish_callback_set(
            m_mosq, [](mosquitto*, void* self, int) { static_cast<Impl*>(self)->acknowledged(); });
        // A broker that is down at start is no error: the loop keeps trying.
        rc = mosquitto_connect_async(m_mosq, m_o.host.c_str(), m_o.port, kKeepAliveSeconds);
        if (rc == MOSQ_ERR_INVAL) {
            error = "MQTT: unusable broker address";
            return false;
        }
        if (mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS) {
            error = "MQTT: cannot start the network thread";
            return false;
        }
        m_sender = std::thread([this] { send(); });
        return true;
    }

    void enqueue(std::vector<kv::MqttMessage>&& messages)
    {
        {
            std::lock_guard lock(m_mutex);
            for (auto& m : messages) {
                if (m_queue.size() >= m_o.queueLimit) {
                    m_queue.pop_front();
                    ++m_dropped;
                }
                m_queue.push_back(std::move(m));
            }
        }
        m_wake.notify_one();
    }

    void finish(int ms)
    {
        {
            std::unique_lock lock(m_mutex);
            if (m_finished)
                return;
            m_idle.wait_for(lock, std::chrono::milliseconds(ms),
                            [this] { return m_queue.empty() && m_inFlight == 0; });
            m_finished = true;
        }
        stopSender();
        // A clean disconnect sends no will: say it ourselves.
        bool online = false;
        {
            std::lock_guard lock(m_mutex);
            online = m_connected;
            if (online)
                ++m_inFlight;
        }
        if (online) {
            const int rc =
                mosquitto_publish(m_mosq, nullptr, m_statusTopic.c_str(), 7, "offline", m_o.qos, true);
            std::unique_lock lock(m_mutex);
            if (rc == MOSQ_ERR_SUCCESS)
                m_idle.wait_for(lock, std::chrono::seconds(2),
                                [this] { return m_inFlight == 0 || !m_connected; });
            else
                --m_inFlight;
        }
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
    }

    [[nodiscard]] std::size_t dropped() const
    {
        std::lock_guard lock(m_mutex);
        return m_dropped;
    }

    const MqttOptions& options() const { return m_o; }

  private:
    void connected(int result)
    {
        {
            std::lock_guard lock(m_mutex);
            if (result != 0)
                return;
            m_connected = true;
            m_announce = true;
        }
        m_wake.notify_one();
    }

    void disconnected()
    {
        {
            std::lock_guard lock(m_mutex);
            m_connected = false;
            // QoS 0 messages not yet written are gone with the connection; QoS 1 ones
            // stay with the library, which sends them again after the reconnect.
            if (m_o.qos == 0)
                m_inFlight = 0;
        }
        m_idle.notify_all();
    }

    void acknowledged()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_inFlight > 0)
                --m_inFlight;
        }
        m_wake.notify_one();
        m_idle.notify_all();
    }

    // The one thread that hands messages to the library, so they go out in queue order.
    // The library is never called with our lock held, as its callbacks take that lock.
    void send()
    {
        for (;;) {
            kv::MqttMessage m;
            bool announce = false;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] {
                    return m_stop ||
                           (m_connected && (m_announce || (!m_queue.empty() && m_inFlight < kWindow)));
                });
                if (m_stop)
                    return;
                if (m_announce) {
                    m_announce = false;
                    announce = true;
                    m.topic = m_statusTopic;
                    m.payload = "online";
                    m.retain = true;
                } else {
                    m = std::move(m_queue.front());
                    m_queue.pop_front();
                }
                ++m_inFlight;
            }
            const int rc = mosquitto_publish(m_mosq, nullptr, m.topic.c_str(), int(m.payload.size()),
                                             m.payload.data(), m_o.qos, m.retain);
            if (rc != MOSQ_ERR_SUCCESS) {
                std::unique_lock lock(m_mutex);
                --m_inFlight;
                if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST) {
                    // Not connected after all: put it back and wait for the connect callback.
                    if (announce)
                        m_announce = true;
                    else
                        m_queue.push_front(std::move(m));
                    m_connected = false;
                } else {
                    ++m_dropped; // the broker would never take it (size, topic)
                }
            }
            m_idle.notify_all();
        }
    }

    void stopSender()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_sender.joinable())
            m_sender.join();
    }

    MqttOptions m_o;
    std::string m_statusTopic;
    mosquitto* m_mosq = nullptr;
    std::thread m_sender;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<kv::MqttMessage> m_queue;
    int m_inFlight = 0;
    std::size_t m_dropped = 0;
    bool m_connected = false;
    bool m_announce = false;
    bool m_stop = false;
    bool m_finished = false;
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
    m_impl->finish(0);
}

void MqttSink::add(const ChannelReading& reading)
{
    m_impl->enqueue(kv::mqttMessages(plantReading(reading), m_impl->options().prefix));
}

void MqttSink::failed(const ChannelFailure& failure)
{
    std::vector<kv::MqttMessage> one;
    one.push_back(kv::mqttMessage(failure, m_impl->options().prefix));
    m_impl->enqueue(std::move(one));
}

void MqttSink::finish(int ms)
{
    m_impl->finish(ms);
}

std::size_t MqttSink::dropped() const
{
    return m_impl->dropped();
}

} // namespace kvcli
