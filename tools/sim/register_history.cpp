/*
 * Logs how the bank's values change by remembering the last value written for each register and
 * coil. open turns the existing addresses into cells and calls record at once, which writes the
 * full starting state; later calls write just the cells that differ. record does nothing while no
 * file is open.
 */
#include "register_history.h"

#include "fd.h"

#include <chrono>

namespace keldra::sim {

bool RegisterHistory::open(const QString &path, const RegisterBank &bank, QString *error) {
    const QByteArray name = path.toLocal8Bit();
    std::FILE *file = std::fopen(name.constData(), "w");
    if (!file) {
        *error = QStringLiteral("cannot write the register history ") + path + QStringLiteral(": ") +
                 QString::fromLocal8Bit(errnoText());
        return false;
    }
    // The old file is closed only once the new one is open, so a failed open leaves the running
    // history untouched.
    close();
    _file = file;
    // Cells start at -1, which no 16-bit word or coil can equal, so the first record writes them
    // all.
    _cells.clear();
    for (const int address : bank.holdingAddresses())
        _cells.push_back({Cell::holding, address, -1});
    for (const int address : bank.inputAddresses())
        _cells.push_back({Cell::input, address, -1});
    for (int coil = 1; coil <= 65536; ++coil) {
        if (bank.coilExists(coil))
            _cells.push_back({Cell::coil, coil, -1});
    }
    record(bank);
    return true;
}

void RegisterHistory::close() {
    if (_file)
        std::fclose(_file);
    _file = nullptr;
}

void RegisterHistory::record(const RegisterBank &bank) {
    if (!_file)
        return;
    static constexpr const char *names[] = {"holding", "input", "coil"};
    // Changes found in one call share this time.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    bool wrote = false;
    for (Cell &cell : _cells) {
        int value = 0;
        switch (cell.space) {
        case Cell::holding:
            value = bank.holding(cell.address);
            break;
        case Cell::input:
            value = bank.input(cell.address);
            break;
        case Cell::coil:
            value = bank.coil(cell.address) ? 1 : 0;
            break;
        }
        // A value that changes and returns between two calls leaves no line.
        if (value == cell.value)
            continue;
        cell.value = value;
        std::fprintf(_file, "%lld %s %d %d\n", static_cast<long long>(micros), names[cell.space], cell.address, value);
        wrote = true;
    }
    // Out before the next reply leaves, so a reader that saw the reply finds the value here.
    if (wrote)
        std::fflush(_file);
}

} // namespace keldra::sim
