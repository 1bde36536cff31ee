#pragma once
// What a person would see as broken in a laid-out window, found by walking its widget tree: a
// page body wider than the scroll area that shows it, two visible siblings on top of each other,
// a widget reaching out of its parent, a text cut off, and a one-line text cut with an ellipsis
// that neither its tooltip nor its accessible name gives in full. Each finding names the widget
// (class, object name, text) and where it sits, for a reader to act on.

#include <QString>
#include <QStringList>

class QWidget;

namespace keldra::test {

// The findings under root (root included), each a line; empty when the layout holds.
QStringList layoutFaults(const QWidget *root);

// "QLabel 'text' #name in SectionCard 'Active Alarms' in ControllerAlarmsPage #controllerAlarmsPage".
QString describeWidget(const QWidget *widget);

// Lets pending layout passes and resizes run until nothing more is posted (at most a few rounds).
void settleLayout();

} // namespace keldra::test
