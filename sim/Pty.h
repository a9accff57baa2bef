#pragma once
// The master side of a pseudo-terminal in raw mode: the module simulator and
// the tests' fake module sit here, the tool opens the slave path like any
// serial device. POSIX only.
#include <cstdint>
#include <string>
#include <vector>

namespace kv
{

class Pty
{
  public:
    Pty(); // opens a new master; throws std::runtime_error when it cannot
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] const std::string& slavePath() const { return m_slave; }

    // Makes `link` a symlink to the slave path (replacing an old link); removed again on close.
    bool linkAs(const std::string& link);

    // Writes all bytes (blocking). False when the slave side is gone for good.
    bool write(const std::uint8_t* data, std::size_t n);
    bool write(const std::vector<std::uint8_t>& bytes) { return write(bytes.data(), bytes.size()); }
    // Reads what is there within timeoutMs (-1: wait). Empty on time-out;
    // while no one holds the slave open a read also yields nothing.
    [[nodiscard]] std::vector<std::uint8_t> read(int timeoutMs);
    // The baud rate the slave side was last set to (0 when unknown).
    [[nodiscard]] int slaveBaud() const;

    // Closes the master: the tool's port sees the device vanish.
    void close();
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
    int m_keepSlave = -1; // held open so reads do not fail with EIO before the tool opens it
    std::string m_slave;
    std::string m_link;
};

} // namespace kv
