// The entry points GDAL's plugin loader looks for in gdal_TESK.so: first
// GDALRegister_TESK (named after the file), then GDALRegisterMe. The library
// is built with hidden visibility, so these two are all it exports.
#include "TeskDriver.h"

#define TESK_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

TESK_PLUGIN_EXPORT void GDALRegister_TESK() {
    RegisterTeskDriver();
}
TESK_PLUGIN_EXPORT void GDALRegisterMe() {
    RegisterTeskDriver();
}
