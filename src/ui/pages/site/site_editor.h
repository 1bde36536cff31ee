#pragma once
// The site's slaves by hand: add one by its address (with a label), change a label, remove one.
// Labels are typed text: limited in length and shown as plain text everywhere.

#include "widgets/components.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace keldra {

class SiteMonitor;

class SiteEditor : public SectionCard {
    Q_OBJECT
public:
    explicit SiteEditor(SiteMonitor &site, QWidget *parent = nullptr);

    QSpinBox *addressBox() const { return _address; }
    QLineEdit *labelField() const { return _label; }
    QPushButton *addButton() const { return _add; }
    QPushButton *labelButton() const { return _rename; }
    QPushButton *removeButton() const { return _remove; }
    QLabel *errorLine() const { return _error; }

    // Fills the fields from a slave of the site (its address and label), to label or remove it.
    void pick(int slave);

private:
    void _run(const std::function<void()> &change, const QString &done);
    void _refresh();

    SiteMonitor &_site;
    QSpinBox *_address;
    QLineEdit *_label;
    QPushButton *_add;
    QPushButton *_rename;
    QPushButton *_remove;
    QLabel *_error;
};

} // namespace keldra
