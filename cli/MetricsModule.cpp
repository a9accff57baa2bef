// The kv7200-metrics module: /metrics over HTTP through libmicrohttpd, which
// serves from a thread of its own, so a scrape never waits for a round and a
// round never waits for a scrape.
#include "MetricsServer.h"

#include <microhttpd.h>

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvcli
{
namespace
{

constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

// Keeps the latest metrics text and the HTTP daemon that serves it. The publishing thread and the
// daemon's thread share only the text pointer, guarded by the mutex; the daemon and socket handles
// are used by start() and the destructor alone.
class HttpMetrics final : public MetricsServer
{
  public:
    ~HttpMetrics() override
    {
        // Stopped before the members go away: this ends the daemon's thread, so no answer() can
        // still be using the mutex or the text.
        if (m_daemon)
            MHD_stop_daemon(m_daemon);
        // Still open here only if the daemon did not start; otherwise the daemon has taken the
        // socket over.
        if (m_socket >= 0)
            ::close(m_socket);
    }

    void publish(const std::string& text) override
    {
        // The copy is made before locking, so the lock covers just the pointer swap. A reply that
        // is using the old text keeps it alive through its own pointer.
        auto next = std::make_shared<const std::string>(text);
        std::lock_guard lock(m_mutex);
        m_text = std::move(next);
    }

    // Binds and listens here, so that a port in use is told as such before the first round.
    bool start(const char* host, int port, std::string& error)
    {
        // An IPv6 address is put in brackets to set it apart from the port: ::1 and 9100 read as
        // [::1]:9100.
        const std::string where =
            (std::strchr(host, ':') ? "[" + std::string(host) + "]" : std::string(host)) + ':' +
            std::to_string(port);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port);
        // No host: every address, IPv6 and IPv4 alike where the system allows.
        const int rc = ::getaddrinfo(*host ? host : "::", service.c_str(), &hints, &found);
        if (rc != 0) {
            error = "--listen " + where + ": " + ::gai_strerror(rc);
            return false;
        }
        int err = 0;
        // Takes the first address that can be bound and listened on. If none can, the message
        // gives the error of the last one tried.
        for (addrinfo* a = found; a && m_socket < 0; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                err = errno;
                continue;
            }
            const int one = 1;
            const int zero = 0;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            // With the option cleared, one socket on :: takes IPv4 connections too. A named host
            // keeps the system's default.
            if (a->ai_family == AF_INET6 && !*host)
                ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
            if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 16) == 0) {
                m_socket = fd;
                break;
            }
            // Saved before close(), which may overwrite errno.
            err = errno;
            ::close(fd);
        }
        ::freeaddrinfo(found);
        if (m_socket < 0) {
            error = "cannot listen on " + where + ": " + std::strerror(err);
            return false;
        }
        // The port argument is 0 because the socket passed in is already listening. At most 32
        // connections are held, 8 from one address, and an idle one is dropped after 10 seconds.
        m_daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, 0, nullptr, nullptr,
                                    &HttpMetrics::answer, this, MHD_OPTION_LISTEN_SOCKET, m_socket,
                                    MHD_OPTION_CONNECTION_LIMIT, 32U, MHD_OPTION_PER_IP_CONNECTION_LIMIT, 8U,
                                    MHD_OPTION_CONNECTION_TIMEOUT, 10U, MHD_OPTION_END);
        if (!m_daemon) {
            error = "cannot serve /metrics on " + where;
            return false;
        }
        m_socket = -1; // the daemon closes it
        return true;
    }

  private:
    static MHD_Result reply(MHD_Connection* c, unsigned status, const std::string& body,
                            const char* allow = nullptr)
    {
        // The library must copy the body, since it may be a temporary that is gone once this
        // function returns.
        MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                          MHD_RESPMEM_MUST_COPY);
        if (!r)
            return MHD_NO;
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE,
                                status == MHD_HTTP_OK ? kContentType : "text/plain; charset=utf-8");
        if (allow)
            MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, allow);
        const MHD_Result ret = MHD_queue_response(c, status, r);
        // Gives up only this function's reference; a queued response lives on until it has been
        // sent.
        MHD_destroy_response(r);
        return ret;
    }

    static MHD_Result answer(void* self, MHD_Connection* c, const char* url, const char* method, const char*,
                             const char*, size_t* uploadSize, void** state)
    {
        // The first call is for the head only; a body (there should be none) is skipped.
        if (*state == nullptr) {
            // Only its address matters, as a non-null mark that this request's head has been seen.
            static int seen;
            *state = &seen;
            return MHD_YES;
        }
        // Setting the size to 0 reports the bytes as consumed; the library calls again, and the
        // call with no bytes left gets the reply.
        if (*uploadSize != 0) {
            *uploadSize = 0;
            return MHD_YES;
        }
        const bool get =
            std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
        // The path is judged before the method: a POST to another path gets 404, a POST to
        // /metrics gets 405.
        if (std::strcmp(url, "/metrics") != 0)
            return reply(c, MHD_HTTP_NOT_FOUND, "Not found: the metrics are at /metrics\n");
        if (!get)
            return reply(c, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD\n", "GET, HEAD");
        std::shared_ptr<const std::string> text;
        {
            auto* me = static_cast<HttpMetrics*>(self);
            // Held only while the pointer is copied, so publish() does not wait for a reply to be
            // built.
            std::lock_guard lock(me->m_mutex);
            text = me->m_text;
        }
        // Before the first publish() the answer is 200 with an empty body.
        return reply(c, MHD_HTTP_OK, text ? *text : std::string());
    }

    MHD_Daemon* m_daemon = nullptr;
    int m_socket = -1;
    std::mutex m_mutex;
    std::shared_ptr<const std::string> m_text;
};

} // namespace
} // namespace kvcli

extern "C" Q_DECL_EXPORT kvcli::MetricsServer* kv7200_metrics_create(const char* build, const char* host,
                                                                     int port, std::string* error)
{
    // The strings must match exactly, and this is checked before any socket is opened. A null
    // build is refused too. On each failure the reason goes into *error, so that pointer must be
    // valid.
    if (build == nullptr || std::strcmp(build, KV_VERSION) != 0) {
        *error = std::string("the metrics module is of version ") + KV_VERSION + ", not " +
                 (build != nullptr ? build : "?");
        return nullptr;
    }
    auto server = std::make_unique<kvcli::HttpMetrics>();
    if (!server->start(host, port, *error))
        return nullptr;
    // The caller owns the server from here on; deleting it stops the daemon.
    return server.release();
}
