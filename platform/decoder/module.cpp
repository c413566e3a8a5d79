#include "platform/clipdecoder.h"

// The program looks the decoder up by this name when it loads the module.
extern "C" __attribute__((visibility("default"))) void *kvClipDecoder()
{
    return reinterpret_cast<void *>(&kv::decodeClip);
}
