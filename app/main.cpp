#include "platform/x11choice.h"
#include "shell/application.h"
#include "shell/startoptions.h"

int main(int argc, char *argv[])
{
    // Help, version and a bad command line need no display.
    const kv::StartOptions options = kv::StartOptions::parse(argc, argv);
    if (options.endsAtOnce())
        return options.finish();

    kv::preferX11Platform(argc, argv);
    kv::Application app(argc, argv);
    kv::SampleBank sample;
    if (!options.sample.isEmpty() && !sample.open(options.sample))
        return 1;
    return app.run();
}
