/*
 * Builds a card where a slave's address and label are typed and where the slave is added, labelled
 * or removed in the SiteMonitor. The three buttons hand their change to _run(), which carries it
 * out, writes the outcome in the message line and then calls _refresh(). _refresh() works out
 * which buttons are enabled from the address in the box and the monitor's present state, so it
 * also runs on each address change and on the monitor's changed signal.
 */
#include "pages/site/site_editor.h"

#include "shell/theme.h"
#include "site/site_file.h"
#include "site/site_monitor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <stdexcept>

namespace keldra {

SiteEditor::SiteEditor(SiteMonitor &site, QWidget *parent)
    : SectionCard(QStringLiteral("Slaves of this site"), nullptr, nullptr, parent), _site(site) {
    setObjectName(QStringLiteral("siteEditor"));
    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(12);
    fields->setVerticalSpacing(4);
    _address = new QSpinBox(this);
    _address->setObjectName(QStringLiteral("siteEditorAddress"));
    // 1 to 247 are the addresses Modbus gives to single slaves; 0 is broadcast and could not stand
    // for one device.
    _address->setRange(1, 247);
    _address->setAccessibleName(QStringLiteral("Slave address"));
    _label = new QLineEdit(this);
    _label->setObjectName(QStringLiteral("siteEditorLabel"));
    _label->setMaxLength(int(maxSiteLabelLength));
    _label->setPlaceholderText(QStringLiteral("Cold room 2"));
    _label->setAccessibleName(QStringLiteral("Label"));
    fields->addWidget(makeLabel(QStringLiteral("Slave address"), uiFont(12), colors::muted(), this), 0, 0);
    fields->addWidget(makeLabel(QStringLiteral("Label"), uiFont(12), colors::muted(), this), 0, 1);
    fields->addWidget(_address, 1, 0);
    fields->addWidget(_label, 1, 1);
    fields->setColumnStretch(1, 1);
    body()->addLayout(fields);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _add = new QPushButton(QStringLiteral("Add"), this);
    _add->setObjectName(QStringLiteral("siteEditorAdd"));
    _add->setAccessibleName(QStringLiteral("Add the slave to the site"));
    _rename = new QPushButton(QStringLiteral("Set label"), this);
    _rename->setObjectName(QStringLiteral("siteEditorLabelButton"));
    _rename->setAccessibleName(QStringLiteral("Set the slave's label"));
    _rename->setProperty("outlined", true);
    _remove = new QPushButton(QStringLiteral("Remove"), this);
    _remove->setObjectName(QStringLiteral("siteEditorRemove"));
    _remove->setAccessibleName(QStringLiteral("Remove the slave from the site"));
    _remove->setProperty("outlined", true);
    for (QPushButton *button : {_add, _rename, _remove}) {
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    body()->addLayout(buttons);
    _error = makeLabel(QString(), uiFont(12), colors::muted(), this);
    _error->setObjectName(QStringLiteral("siteEditorMessage"));
    // The message can carry exception text or a save error, and QLabel would otherwise guess
    // whether such text is rich text.
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->hide();
    body()->addWidget(_error);

    connect(_add, &QPushButton::clicked, this, [this] {
        const int slave = _address->value();
        _run([this, slave] { _site.addSlave(slave, _label->text().trimmed()); }, QStringLiteral("Slave %1 added").arg(slave));
    });
    connect(_rename, &QPushButton::clicked, this, [this] {
        const int slave = _address->value();
        _run([this, slave] { _site.setLabel(slave, _label->text().trimmed()); },
             QStringLiteral("Slave %1 labelled").arg(slave));
    });
    connect(_remove, &QPushButton::clicked, this, [this] {
        const int slave = _address->value();
        _run([this, slave] { _site.removeSlave(slave); }, QStringLiteral("Slave %1 removed").arg(slave));
    });
    // Enter does what fits the address: Set label for a slave the site has, Add for a new one.
    // click() does nothing on a disabled button, so Enter obeys the same conditions as the mouse.
    connect(_label, &QLineEdit::returnPressed, this, [this] {
        (_site.slave(_address->value()) ? _rename : _add)->click();
    });
    connect(_address, &QSpinBox::valueChanged, this, &SiteEditor::_refresh);
    connect(&_site, &SiteMonitor::changed, this, &SiteEditor::_refresh);
    // Sets the buttons for the starting address, before any signal has arrived.
    _refresh();
}

// An address the site lacks leaves the label field as it was. The closing _refresh() is needed
// because setValue() emits nothing when the box already holds this address.
void SiteEditor::pick(int slave) {
    _address->setValue(slave);
    if (const auto s = _site.slave(slave))
        _label->setText(s->label);
    _refresh();
}

// The change runs synchronously, so the message always describes a finished attempt. A refusal
// must come as std::invalid_argument, whose text replaces the success message in red; other
// exception types are not handled here.
void SiteEditor::_run(const std::function<void()> &change, const QString &done) {
    QString text = done;
    QColor colour = colors::muted();
    try {
        change();
        // A failed save does not undo the change, so the line reports both, in amber: "Slave 12
        // added, but not saved: " and the reason.
        if (!_site.saveError().isEmpty()) {
            text = done + QStringLiteral(", but not saved: ") + _site.saveError();
            colour = colors::warmAmber();
        }
    } catch (const std::invalid_argument &e) {
        text = QString::fromUtf8(e.what());
        colour = colors::alarmRed();
    }
    _error->setText(text);
    setLabelColour(_error, colour);
    _error->show();
    _refresh();
}

void SiteEditor::_refresh() {
    // With slaves 3 and 5 on the site and 3 active, address 3 allows only Set label, 5 allows Set
    // label and Remove, and 7 allows only Add, provided an adapter key is set.
    const int slave = _address->value();
    const bool known = _site.slave(slave).has_value();
    const bool site = !_site.adapterKey().isEmpty();
    _add->setEnabled(site && !known);
    _rename->setEnabled(known);
    // The device shown stays on its site.
    _remove->setEnabled(known && slave != _site.activeSlave());
}

} // namespace keldra
