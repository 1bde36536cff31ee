#pragma once
// The fuzz targets: one function per kind of outside input, each taking any bytes. The documented
// refusals of the code under test (ConfigFileError, PackError, ModbusException, NotationError, a
// logged load failure) are correct answers and stay inside; a broken promise throws FuzzFinding,
// and anything else that escapes is a finding too. The libFuzzer programs (fuzz_main.cpp) and the
// regular build's replay test call the same functions.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace keldra::fuzz {

using Input = std::span<const std::uint8_t>;

// A promise of the code under test that an input broke, found by the target's own checks.
class FuzzFinding : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Replies to a request for one slave and function: the first byte is the expected slave, the
// second the expected function, the rest arrives on the line (in two chunks, cut where the third
// byte says).
void replyParsing(Input data);
// A configuration file (.json) as read by the import.
void configJson(Input data);
// A configuration report (.pdf), and the same bytes as the JSON carried inside one.
void configPdf(Input data);
// A controller pack file (or a downloaded pack), and what the program does with its definitions.
void controllerPack(Input data);
// A library's manifest, as the pack sync reads it.
void libraryManifest(Input data);
// The remembered-bridges file read at start.
void knownBridges(Input data);
// The one-line notation of the parameter lists: option sets, a blank line, definitions.
void paramNotation(Input data);

struct Target {
    const char *name; // also the folder of its corpus and findings
    void (*run)(Input data);
};

// Every target, in a fixed order.
std::span<const Target> targets();
const Target *targetNamed(const QString &name);

// Where the seed corpora (corpus/<target>/) and saved findings (findings/<target>/) live.
QString fuzzSourceDir();

} // namespace keldra::fuzz
