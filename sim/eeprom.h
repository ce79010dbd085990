#pragma once
// The R/W module's EEPROM as its application firmware presents it: a factory
// copy (area 0xFE) and the working copy (area 0xFF, four blocks 0-3).
// Writes to area 0xFF land in the factory copy; writes to blocks 0-3 land in
// the working copy. Initialisation puts both back to the firmware's defaults.
#include <QByteArray>
#include <cstdint>

namespace devsim::detail {

class Eeprom {
public:
    static constexpr int kWords = 62;
    static constexpr int kBytes = 2 * kWords;

    Eeprom();
    QByteArray factory() const { return m_factory; }
    QByteArray working() const { return m_working; }
    void initialise(bool scanMode);
    // count in 16-bit words; false = refused (wrong area or size)
    bool write(std::uint8_t area, int count, const QByteArray &data);
    bool read(std::uint8_t area, int count, QByteArray *out) const;
    static QByteArray defaults(bool scanMode);

private:
    QByteArray m_factory;
    QByteArray m_working;
};

} // namespace devsim::detail
