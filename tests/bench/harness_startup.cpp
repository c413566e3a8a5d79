// Starts the program's shell as the real program does, lets the main window load the bank at
// the first idle moment, and quits as soon as that is done. Measured as a whole process.
#include "shell/application.h"
#include "shell/main.h"

#include <QTimer>

int main(int argc, char *argv[])
{
    kv::Application app(argc, argv);
    if (!app.createWindows())
        return 1;
    kv::TMainForm *form = app.mainForm();
    app.setIdleHandler([&app, form] {
        form->IdleLoad();
        app.quit();
    });
    return app.exec();
}
