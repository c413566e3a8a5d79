#include "platform/x11choice.h"
#include "shell/application.h"

int main(int argc, char *argv[])
{
    kv::preferX11Platform(argc, argv);
    kv::Application app(argc, argv);
    return app.run();
}
