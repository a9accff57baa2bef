#pragma once
// `--listen HOST:PORT`: Prometheus scrapes /metrics from the collector itself.
// The HTTP server (libmicrohttpd, with a thread of its own) lives in a module,
// kv7200-metrics, loaded only when --listen is given, as the MQTT module is.
#include <memory>
#include <string>

namespace kvcli
{

class MetricsServer
{
  public:
    virtual ~MetricsServer() = default;
    // The exposition /metrics serves from now on.
    virtual void publish(const std::string& text) = 0;
};

// The module's one entry point; `build` is the version of the program that loads it.
using MetricsCreateFn = MetricsServer* (*)(const char* build, const char* host, int port, std::string* error);
inline constexpr const char* kMetricsEntry = "kv7200_metrics_create";

// Loads the module and listens on host:port; nothing, with `error` set, when the
// module is missing or the address cannot be listened on.
[[nodiscard]] std::unique_ptr<MetricsServer> startMetricsServer(const std::string& host, int port,
                                                                std::string& error);

} // namespace kvcli
