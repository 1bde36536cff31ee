#pragma once
// The page each tab shows for a model family (Home, Set, Defrost, Alarms, Settings).

#include "shell/home_screen.h"
#include "shell/navigator.h"

class QWidget;

namespace keldra {

// A new page of that kind for that family, or nullptr when the family has no such tab.
QWidget *createTabPage(PageKind kind, Family family, PageContext &ctx, QWidget *parent);

} // namespace keldra
