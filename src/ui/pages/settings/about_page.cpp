/*
 * Builds a fixed page of text: a mark, the program's description with its version, and two cards
 * of checked statements. The statements come from two static functions, so they can be read
 * without making a page. Nothing here changes after construction, and the page takes no service or
 * context.
 */
#include "pages/settings/about_page.h"

#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace keldra {

namespace {

// Each text behind an ok-green check.
class Bullets : public QWidget {
public:
    // Lays out one row per text, in list order; an empty list gives an empty widget. The labels
    // belong to this widget, the row layouts to the column.
    Bullets(const QStringList &texts, QWidget *parent) : QWidget(parent) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        for (const QString &text : texts) {
            auto *row = new QHBoxLayout;
            row->setSpacing(10);
            auto *icon = new QLabel(this);
            icon->setPixmap(glyphPixmap(Glyph::check, colors::okGreen(), 16));
            // The box is 4 px taller than the 16 px check, which is centred in it. Together with
            // the top alignment this sets the check beside the first line when a long text wraps.
            icon->setFixedSize(16, 20);
            icon->setAlignment(Qt::AlignCenter);
            auto *label = makeLabel(text, uiFont(13), colors::text(), this);
            label->setObjectName(QStringLiteral("bullet"));
            label->setWordWrap(true);
            row->addWidget(icon, 0, Qt::AlignTop);
            row->addWidget(label, 1);
            column->addLayout(row);
        }
    }
};

} // namespace

// These sentences describe how other parts of the program behave, and nothing ties them to that
// code. A change to what is sent, stored or exported needs a matching change here, and in the
// short form of the promise under "About & Privacy" on the settings page.
QStringList AboutPrivacyPage::dataBullets() {
    return {
        QStringLiteral("This program works without the internet. The only network use is the controller-pack sync, "
                       "to the library address you enter, and only when you press Sync."),
        QStringLiteral("All communication with your controller happens over the RS-485 bus, through the USB adapter "
                       "or Bluetooth bridge you choose. Nothing is sent to any server."),
        QStringLiteral("No personal data is collected: no accounts, no analytics, no telemetry, no crash reporting, "
                       "no device identifiers."),
        QStringLiteral("Readings are held in memory while the program runs. They are written to disk only when you "
                       "ask: a configuration export (PDF and JSON), a comparison report (PDF) or a trend saved as "
                       "CSV. Apart from these, the program keeps only the Bluetooth bridges it has found, to list "
                       "them again, and the controller packs in its data folder."),
    };
}

// The first statement is about the switch that the settings page shows as "Read-only mode"; keep
// the two names the same so that users can find it. The others describe how writes are checked and
// confirmed, and have to be kept in line with the write path by hand.
QStringList AboutPrivacyPage::protectionBullets() {
    return {
        QStringLiteral("Read-only mode is on by default — the app cannot change any setting until writes are "
                       "deliberately enabled in Settings."),
        QStringLiteral("Every value sent to a device — typed, stepped, taken from a configuration file or copied "
                       "between channels — is first checked against the register's definition as it applies now "
                       "(range, limits that follow other settings, resolution, the options offered) and goes only to "
                       "the device it was entered for. Mute and reset commands are never taken from a file."),
        QStringLiteral("Settings are written one register at a time and read back: a write counts as done only when "
                       "the controller reports the value sent; otherwise you are told what it holds."),
        QStringLiteral("All traffic is CRC-checked Modbus RTU, so electrical noise cannot be misread as a command."),
    };
}

AboutPrivacyPage::AboutPrivacyPage(QWidget *parent) : StackedPage(QStringLiteral("About & Privacy"), parent) {
    // The column is at most a reading width of 760, the same value as on the settings page that
    // opens this one.
    setObjectName(QStringLiteral("aboutPage"));
    const PageColumn page = centredPageColumn(this, 760, QMargins(16, 20, 16, 28), 14);
    QWidget *content = page.content;
    QVBoxLayout *column = page.column;

    column->addWidget(new ZoViziruMark(54, content));

    // KELDRA_VERSION must expand to a string literal, since QStringLiteral takes nothing else; a
    // bare number would not compile. The first part ends in "Version " after an empty line, so the
    // number follows it directly.
    auto *about = makeLabel(QStringLiteral("Local configuration and monitoring tool for Keldra temperature controllers "
                                           "(KD-4410, RCX-3050, TiQ-260) and the KD-SCU-08 and KD-SCV-08 8-channel "
                                           "analog input scanners, over Modbus RTU / RS485.\n\nVersion ") +
                                QStringLiteral(KELDRA_VERSION),
                            uiFont(13), colors::text(), content);
    about->setObjectName(QStringLiteral("aboutText"));
    about->setWordWrap(true);
    column->addWidget(new SectionCard(QStringLiteral("Keldra Console"), about, nullptr, content));
    // The bullets are built here and handed over as the card's body, as the label is in the card
    // above.
    column->addWidget(
        new SectionCard(QStringLiteral("Your data stays here"), new Bullets(dataBullets(), content), nullptr, content));
    column->addWidget(new SectionCard(QStringLiteral("Your controller is protected"),
                                      new Bullets(protectionBullets(), content), nullptr, content));
    // The stretch takes up spare height, so the cards stay together at the top of a tall window.
    column->addStretch(1);
}

} // namespace keldra
