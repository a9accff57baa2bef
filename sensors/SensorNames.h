#pragma once
// Sensors named by where they are: channel and position to a name such as
// "3号仓 2号缆 5米", optionally put in a group (a layer of a silo, a
// cable, a room) and given the serial number planned for the place: the
// module's plan. One table per module, kept as a CSV file
// `channel,position[,serial],name[,group]` (UTF-8, or GBK as Excel writes it
// on a Chinese Windows) that a spreadsheet can edit.
#include "modbus/Frames.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv
{

class SensorNames
{
  public:
    static constexpr int kMaxChannel = 10;
    static constexpr int kMaxPosition = 160;
    // A name is shown in table cells, legends and tooltips: a line of text.
    static constexpr std::size_t kMaxNameBytes = 255;
    // The largest file read: 1600 rows of the longest quoted names fit.
    static constexpr std::size_t kMaxFileBytes = std::size_t(1) << 20;

    struct Entry {
        int channel = 0;
        int position = 0;
        std::string name;
        std::string group;                  // empty: in no group
        std::optional<SerialNumber> serial; // the number planned for the place
        bool operator==(const Entry&) const = default;
    };

    // The name at a place; empty when it has none or the place is outside the table.
    [[nodiscard]] std::string name(int channel, int position) const;

    // Why a name cannot be kept (empty when it can): not UTF-8, a control
    // character (a line break among them), longer than kMaxNameBytes.
    // Blanks around it are not part of it and are not counted.
    [[nodiscard]] static std::string checkName(std::string_view name);
    // Stores the name, without the blanks around it; an empty name removes
    // the entry. False, and nothing changed, for a place outside 1..10 /
    // 1..160 or a name checkName refuses.
    [[nodiscard]] bool set(int channel, int position, std::string_view name);
    // The group of a place (empty: none); set as a name is, by the same checks.
    [[nodiscard]] std::string group(int channel, int position) const;
    [[nodiscard]] bool setGroup(int channel, int position, std::string_view group);
    [[nodiscard]] bool hasGroups() const { return m_grouped != 0; }
    // The serial number planned for a place; none when the plan has none there.
    [[nodiscard]] std::optional<SerialNumber> serial(int channel, int position) const;
    // False, and nothing changed, for a place outside the table.
    [[nodiscard]] bool setSerial(int channel, int position, std::optional<SerialNumber> serial);
    [[nodiscard]] bool hasSerials() const { return m_planned != 0; }
    // The plan's numbers of a channel, positions 1..count (none where it has none).
    [[nodiscard]] std::vector<std::optional<SerialNumber>> serials(int channel, int count) const;
    void clear();

    // The encoding the file came in, and is written back in.
    enum class Encoding { Utf8, Gbk };
    [[nodiscard]] Encoding encoding() const { return m_encoding; }
    void setEncoding(Encoding e) { m_encoding = e; }

    [[nodiscard]] bool empty() const { return m_count == 0 && m_grouped == 0 && m_planned == 0; }
    // Named places.
    [[nodiscard]] std::size_t size() const { return m_count; }
    // Every place with a name, a group or a serial number, by channel, then position.
    [[nodiscard]] std::vector<Entry> entries() const;
    // Places this table holds something at (a name, a group or a serial
    // number) that `other` holds otherwise or not at all: what taking
    // `other` instead would change or drop. Places only `other` fills are not counted.
    [[nodiscard]] std::size_t placesChangedBy(const SensorNames& other) const;

    // The file: a UTF-8 byte-order mark (so a spreadsheet shows the Chinese
    // right), the header `channel,position,name`, one row per named place in
    // entries() order, CR LF line ends; a name is quoted when it holds a
    // comma or a quote (doubled inside). The column `group` is written only
    // when some place has one, so a table without groups keeps its old file;
    // so is `serial` (after position, "28 FF 4A 1B 02 00 00 7C").
    [[nodiscard]] std::string toCsv() const;
    // The file's bytes in encoding(): toCsv() as it is for UTF-8, as GBK
    // without the byte-order mark for GBK; nothing (and `error` says which
    // name) when a name has a character GBK lacks.
    [[nodiscard]] std::optional<std::string> fileBytes(std::string& error) const;

    bool operator==(const SensorNames& other) const
    {
        return m_names == other.m_names && m_groups == other.m_groups && m_serials == other.m_serials;
    }

  private:
    std::vector<std::string> m_names = std::vector<std::string>(std::size_t(kMaxChannel * kMaxPosition));
    std::vector<std::string> m_groups = std::vector<std::string>(std::size_t(kMaxChannel * kMaxPosition));
    std::vector<std::optional<SerialNumber>> m_serials =
        std::vector<std::optional<SerialNumber>>(std::size_t(kMaxChannel * kMaxPosition));
    std::size_t m_count = 0;
    std::size_t m_grouped = 0;
    std::size_t m_planned = 0;
    Encoding m_encoding = Encoding::Utf8;
};

struct SensorNamesRead {
    SensorNames names;
    std::string error; // empty when the file was read whole; else a Chinese message naming the line
    int errorLine = 0; // the file's line (from 1) the error is on; 0 when it is about the whole file
};

// Reads a names file: RFC 4180 fields (quoted fields may hold commas and
// doubled quotes), a UTF-8 byte-order mark skipped, CR LF, LF or CR line
// ends. An optional first row `channel,position,name` (or 通道,位置,名称) is
// the header; a header may name its columns in any order and add `group`
// (or 分组), which puts the sensor in a group, and `serial` (or 序列号), the
// place's planned serial number (eight hexadecimal bytes; empty for none).
// A file that is not UTF-8 is read as GBK. Blank rows, and rows of empty fields as spreadsheets leave
// them, are skipped; a row with an empty name names nothing. Anything else
// that is not a row of channel 1..10, position 1..160 and a name stops the
// reading with an error and no names: more columns than the header's (three
// without one), a column named twice or unknown, a place given
// twice, text that is neither UTF-8 nor GBK, a file larger than kMaxFileBytes.
[[nodiscard]] SensorNamesRead readSensorNames(std::string_view text);

// The file of the module at this address in the settings directory: "names-1.csv".
[[nodiscard]] std::string sensorNamesFileName(int address);

} // namespace kv
