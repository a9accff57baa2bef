#pragma once
// The simulator's line on a TCP port of 127.0.0.1: one connection served at
// a time, a new one taking the place of the old (a device server whose
// client went away without a word is thus reached again). POSIX only.
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace kv::sim
{

class TcpLine
{
  public:
    // Listens on 127.0.0.1:port (0: a free port); throws std::runtime_error when it cannot.
    TcpLine(int port, int baud);
    ~TcpLine();
    TcpLine(const TcpLine&) = delete;
    TcpLine& operator=(const TcpLine&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] int listenFd() const { return m_listen; }
    // The connection served, -1 while there is none.
    [[nodiscard]] int fd() const { return m_client; }
    [[nodiscard]] bool isOpen() const { return m_listen >= 0; }
    [[nodiscard]] int slaveBaud() const { return m_baud; }

    // Takes the waiting connection (the old one is closed).
    void accept();
    // What came; empty when nothing did or the connection ended.
    [[nodiscard]] std::vector<std::uint8_t> read(int timeoutMs);
    ssize_t write(const std::uint8_t* data, std::size_t n);
    // Closes the connection served, and keeps listening.
    void hangUp();
    // Whether the connection changed since the last look (pending output is then void).
    [[nodiscard]] bool takeDropped();
    // Stops serving altogether.
    void close();

  private:
    int m_listen = -1;
    int m_client = -1;
    int m_port = 0;
    int m_baud = 9600;
    bool m_dropped = false;
};

} // namespace kv::sim
