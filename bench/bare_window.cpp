// The reference of the start-up benchmark: a bare Qt Widgets window with one label, the least a
// desktop program of ours could be. It says when it first paints, like keldra-console does under
// KELDRA_STARTUP_PROBE.
#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <cstdio>

namespace {

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            std::printf("painted\n");
            std::fflush(stdout);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Keldra Console"));
    label.resize(1280, 800);
    FirstPaint probe;
    label.installEventFilter(&probe);
    label.show();
    return QApplication::exec();
}
