#pragma once
// A page stacked over the main screen (a parameter group, all parameters, about, a comparison).
// The navigator shows it under a header: a back button, the title and the page's own actions.

#include <QList>
#include <QString>
#include <QWidget>

namespace keldra {

class StackedPage : public QWidget {
    Q_OBJECT
public:
    explicit StackedPage(const QString &title = QString(), QWidget *parent = nullptr);

    QString title() const { return _title; }
    void setTitle(const QString &title);
    // Widgets shown at the right end of the header, in the order added (a refresh button, a
    // progress indicator). The header takes them over; hide or show them as the page needs.
    void addHeaderAction(QWidget *action);
    const QList<QWidget *> &headerActions() const { return _actions; }

Q_SIGNALS:
    void titleChanged(const QString &title);

private:
    QString _title;
    QList<QWidget *> _actions;
};

} // namespace keldra
