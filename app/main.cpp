#include "platform/idleinhibit.h"
#include "platform/x11choice.h"
#include "shell/application.h"
#include "shell/startoptions.h"

#include <QByteArray>

#include <cstdio>
#include <cstring>

#include <xcb/xcb.h>

namespace {

// The platform Qt is to load: -platform on the command line, else QT_QPA_PLATFORM.
QByteArray chosenPlatform(int argc, char **argv)
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if ((std::strcmp(arg, "-platform") == 0 || std::strcmp(arg, "--platform") == 0)
            && i + 1 < argc)
            platform = argv[++i];
        else if (std::strncmp(arg, "-platform=", 10) == 0)
            platform = arg + 10;
        else if (std::strncmp(arg, "--platform=", 11) == 0)
            platform = arg + 11;
    }
    return platform;
}

// The X display Qt is to open: -display on the command line, else $DISPLAY (nullptr).
const char *chosenDisplay(int argc, char **argv)
{
    const char *display = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if ((std::strcmp(arg, "-display") == 0 || std::strcmp(arg, "--display") == 0)
            && i + 1 < argc)
            display = argv[++i];
        else if (std::strncmp(arg, "-display=", 9) == 0)
            display = arg + 9;
        else if (std::strncmp(arg, "--display=", 10) == 0)
            display = arg + 10;
    }
    return display;
}

// Qt's X11 platform aborts the program when it finds no display; a look first lets the
// program say so and end as a program that could not start.
bool displayOpens(int argc, char **argv)
{
    const QByteArray platform = chosenPlatform(argc, argv);
    if (platform != "xcb" && !platform.startsWith("xcb:"))
        return true; // another platform was chosen on purpose: Qt speaks for it
    xcb_connection_t *connection = xcb_connect(chosenDisplay(argc, argv), nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

} // namespace

int main(int argc, char *argv[])
{
    // Help, version and a bad command line need no display.
    const kv::StartOptions options = kv::StartOptions::parse(argc, argv);
    if (options.endsAtOnce())
        return options.finish();

    kv::preferX11Platform(argc, argv);
    kv::settleSessionBusAddress();
    if (!displayOpens(argc, argv)) {
        std::fputs("korvanelith: cannot open display\n", stderr);
        return 1;
    }
    kv::Application app(argc, argv);
    kv::SampleBank sample;
    if (!options.sample.isEmpty() && !sample.open(options.sample))
        return 1;
    return app.run();
}
