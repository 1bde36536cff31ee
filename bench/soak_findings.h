#pragma once
// What went wrong during the soak, by check, for the whole run.

#include <QSet>
#include <QString>
#include <QStringList>

namespace keldra::soak {

// The checks of the soak.
enum class Check { running, cycles, values, writes, queue, memory };

class Findings {
public:
    void add(Check check, const QString &device, const QString &text);
    int count() const { return _count; }
    bool held(Check check) const { return !_violated.contains(int(check)); }
    const QStringList &examples() const { return _examples; }

private:
    int _count = 0;
    QSet<int> _violated;
    QStringList _examples; // the first few, for the report
};

} // namespace keldra::soak
