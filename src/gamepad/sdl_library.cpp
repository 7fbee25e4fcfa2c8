/*
 * Opens the shared library by name and binds each SDL function the pad source calls into one
 * SdlLibrary of function pointers.
 */
#include "gamepad/sdl_library.h"

#include "shell/platform/loaded_library.h"

namespace glimra {

std::expected<SdlLibrary, std::string> load_sdl_library(const std::string& name) {
    auto library = shell::LoadedLibrary::open(name);
    if (!library) return std::unexpected(library.error());
    SdlLibrary sdl;
    // The whole list of bindings is built before all() checks it, so each of the sixteen names is
    // looked up.
    auto bound = shell::LoadedLibrary::all({
        library->bind(sdl.SetHint, "SDL_SetHint"),
        library->bind(sdl.Init, "SDL_Init"),
        library->bind(sdl.QuitSubSystem, "SDL_QuitSubSystem"),
        library->bind(sdl.GetError, "SDL_GetError"),
        library->bind(sdl.GameControllerEventState, "SDL_GameControllerEventState"),
        library->bind(sdl.JoystickEventState, "SDL_JoystickEventState"),
        library->bind(sdl.NumJoysticks, "SDL_NumJoysticks"),
        library->bind(sdl.IsGameController, "SDL_IsGameController"),
        library->bind(sdl.JoystickGetDeviceInstanceID, "SDL_JoystickGetDeviceInstanceID"),
        library->bind(sdl.JoystickInstanceID, "SDL_JoystickInstanceID"),
        library->bind(sdl.GameControllerOpen, "SDL_GameControllerOpen"),
        library->bind(sdl.GameControllerClose, "SDL_GameControllerClose"),
        library->bind(sdl.GameControllerGetJoystick, "SDL_GameControllerGetJoystick"),
        library->bind(sdl.GameControllerGetAttached, "SDL_GameControllerGetAttached"),
        library->bind(sdl.GameControllerUpdate, "SDL_GameControllerUpdate"),
        library->bind(sdl.GameControllerGetButton, "SDL_GameControllerGetButton"),
    });
    // One unresolved name fails the whole load, and the caller gets no partial table.
    if (!bound) return std::unexpected(bound.error());
    return sdl;
}

}  // namespace glimra
