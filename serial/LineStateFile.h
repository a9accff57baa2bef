#pragma once
// The line guard's knowledge of a device, kept for the next program on it
// (kv7200 or the window, one after the other): taken over when the port
// opens, written while it is open, marked as in use (a program that dies
// leaves the next one its past unknown, so it checks the line first), and
// written as left when the port closes. Kept beside the port's lock files,
// named after the device; a device node made anew (the next pseudo-terminal,
// an adapter plugged in again) starts without a past.
#include "modbus/LineGuard.h"

#include <QString>
#include <string>

namespace kvlink
{

class LineStateFile
{
  public:
    // Where the guard's knowledge of `device` is kept; empty when no
    // directory for it can be written.
    [[nodiscard]] static std::string pathFor(const QString& device);

    // Takes over into `guard` what `path` holds of `device` and marks it in use.
    // An empty path keeps nothing.
    void take(std::string path, const QString& device, kv::LineGuard& guard);
    // Writes what the guard knows now; nothing when it is what was written last.
    void store(const kv::LineGuard& guard, bool running);
    // The port closes: written as left, and not again until take().
    void release(const kv::LineGuard& guard);
    [[nodiscard]] bool active() const { return !m_path.empty(); }

  private:
    std::string m_path;
    std::string m_deviceTag;
    std::string m_written; // the text last written
};

} // namespace kvlink
