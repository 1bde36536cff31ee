#pragma once
// A tab's page as far as it is built: its title. The pages of later work replace the body.

#include <QLabel>
#include <QWidget>

namespace keldra {

class TabPage : public QWidget {
    Q_OBJECT
public:
    explicit TabPage(const QString &title, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QString title() const { return _title->text(); }

private:
    QLabel *_title;
};

} // namespace keldra
