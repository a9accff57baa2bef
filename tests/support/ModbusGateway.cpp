// kv7200-test-gateway DEVICE BAUD: a Modbus TCP gateway on Debian's
// libmodbus, for the tests: libmodbus listens on 127.0.0.1 (a free port,
// printed first as modbus-tcp://127.0.0.1:PORT) and frames the RTU requests
// to the module behind it on DEVICE. The vendor functions 22 hex and 25 hex
// have lengths libmodbus cannot know, so requests are read by their MBAP
// length and replies by the line going quiet, as a plain gateway does.
#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

// Reads exactly n bytes; false when the client went away.
bool readAll(int fd, std::uint8_t* out, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = ::recv(fd, out, n, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
        out += got;
        n -= std::size_t(got);
    }
    return true;
}

std::uint16_t crc16(const std::uint8_t* p, std::size_t n)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

// The module's reply: the first byte within 2 s, then until 100 ms pass without one.
std::vector<std::uint8_t> readReply(int fd)
{
    std::vector<std::uint8_t> reply;
    int wait = 2000;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0)
            return reply;
        std::uint8_t buf[2048];
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got <= 0)
            return reply;
        reply.insert(reply.end(), buf, buf + got);
        wait = 100;
    }
}

void serve(modbus_t* rtu, int client)
{
    const int line = modbus_get_socket(rtu);
    for (;;) {
        std::uint8_t head[6];
        if (!readAll(client, head, sizeof head))
            return;
        const std::size_t length = (std::size_t(head[4]) << 8) | head[5];
        if (head[2] != 0 || head[3] != 0 || length < 2 || length > 260)
            return;
        std::vector<std::uint8_t> adu(length);
        if (!readAll(client, adu.data(), length))
            return;
        modbus_flush(rtu);
        // libmodbus adds the CRC of the RTU frame.
        if (modbus_send_raw_request(rtu, adu.data(), int(adu.size())) < 0)
            continue;
        const std::vector<std::uint8_t> reply = readReply(line);
        if (reply.size() < 4)
            continue; // no reply: a gateway says nothing either
        const std::uint16_t crc = crc16(reply.data(), reply.size() - 2);
        if (reply[reply.size() - 2] != (crc & 0xFF) || reply[reply.size() - 1] != (crc >> 8))
            continue;
        const std::size_t n = reply.size() - 2;
        std::vector<std::uint8_t> out = {
            head[0], head[1], 0, 0, std::uint8_t(n >> 8), std::uint8_t(n & 0xFF)};
        out.insert(out.end(), reply.begin(), reply.begin() + std::ptrdiff_t(n));
        if (::send(client, out.data(), out.size(), MSG_NOSIGNAL) < 0)
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kv7200-test-gateway DEVICE BAUD\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    modbus_t* rtu = modbus_new_rtu(argv[1], std::atoi(argv[2]), 'N', 8, 1);
    if (!rtu || modbus_connect(rtu) != 0) {
        std::fprintf(stderr, "kv7200-test-gateway: %s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    modbus_t* tcp = modbus_new_tcp("127.0.0.1", 0);
    int server = tcp ? modbus_tcp_listen(tcp, 1) : -1;
    if (server < 0) {
        std::fprintf(stderr, "kv7200-test-gateway: cannot listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
    std::printf("modbus-tcp://127.0.0.1:%d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = modbus_tcp_accept(tcp, &server);
        if (client < 0)
            break;
        serve(rtu, client);
        ::close(client);
    }
    modbus_close(rtu);
    modbus_free(rtu);
    modbus_free(tcp);
    return 0;
}
