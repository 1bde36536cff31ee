#pragma once
// What the program is, what it does with data and how it protects the controller.

#include "shell/stacked_page.h"

#include <QStringList>

namespace keldra {

class AboutPrivacyPage : public StackedPage {
    Q_OBJECT
public:
    explicit AboutPrivacyPage(QWidget *parent = nullptr);

    static QStringList dataBullets();
    static QStringList protectionBullets();
};

} // namespace keldra
