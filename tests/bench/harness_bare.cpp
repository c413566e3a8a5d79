// The floor for the start-up figure: a bare Qt Widgets program that shows one window and
// quits at its first idle moment.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(489, 338);
    window.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
