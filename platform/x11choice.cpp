/*
 * Sets QT_QPA_PLATFORM to xcb before Qt starts, unless the user already chose a platform through
 * the environment or the command line.
 */
#include "platform/x11choice.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

namespace kv {

void preferX11Platform(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    // argv[0] is the program name, so scanning starts at 1.
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // Accepts the separate form ("-platform xcb") and the joined form ("-platform=xcb") with
        // one or two dashes.
        if (std::strcmp(arg, "-platform") == 0 || std::strcmp(arg, "--platform") == 0
            || std::strncmp(arg, "-platform=", 10) == 0 || std::strncmp(arg, "--platform=", 11) == 0)
            return;
    }
    qputenv("QT_QPA_PLATFORM", QByteArray("xcb"));
}

} // namespace kv
