#pragma once
// Every value the device held and from when: a file that starts with every register and coil
// and then gets one line per change. A master's reading can be checked against it: a value it
// shows must be one that the device held at some moment while the master was asking.
//
// Lines: monotonic time in µs (CLOCK_MONOTONIC, as in the frame log), the space, the address
// (input registers by map address, before any shift; coils by number from 1) and the value.
//
//   81234567890 holding 30 50
//   81234567890 input 0 17254
//   81234567890 coil 3 1

#include "register_bank.h"

#include <QString>

#include <cstdio>
#include <vector>

namespace keldra::sim {

class RegisterHistory {
public:
    RegisterHistory() = default;
    ~RegisterHistory() { close(); }
    RegisterHistory(const RegisterHistory &) = delete;
    RegisterHistory &operator=(const RegisterHistory &) = delete;

    // Starts (or moves) the history, writing every current value; false with the reason.
    bool open(const QString &path, const RegisterBank &bank, QString *error);
    void close();
    bool isOpen() const { return _file != nullptr; }

    // Writes what changed since the last call. Called after everything that can change the
    // bank, before the next request is answered, so a reply never holds a value the file lacks.
    void record(const RegisterBank &bank);

private:
    struct Cell {
        enum Space { holding, input, coil } space;
        int address;
        int value; // -1 before the first record
    };

    std::FILE *_file = nullptr;
    std::vector<Cell> _cells;
};

} // namespace keldra::sim
