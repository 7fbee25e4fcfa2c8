#pragma once
// The pad source of the platform this build is for.
#ifdef _WIN32
#include "gamepad/xinput_pad_source.h"
namespace glimra {
using SystemPadSource = XInputPadSource;
}
#else
#include "gamepad/sdl_pad_source.h"
namespace glimra {
using SystemPadSource = SdlPadSource;
}
#endif
