#include "shell/application.h"

int main(int argc, char *argv[])
{
    kv::Application app(argc, argv);
    return app.run();
}
