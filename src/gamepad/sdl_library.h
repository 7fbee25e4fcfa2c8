#pragma once
// SDL2's game-controller functions, loaded when the gamepad thread starts so that the
// program does not load SDL and its audio and display libraries at every exec.
#include <SDL.h>

#include <expected>
#include <string>

namespace glimra {

inline constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

struct SdlLibrary {
    decltype(&::SDL_SetHint) SetHint = nullptr;
    decltype(&::SDL_Init) Init = nullptr;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&::SDL_GetError) GetError = nullptr;
    decltype(&::SDL_GameControllerEventState) GameControllerEventState = nullptr;
    decltype(&::SDL_JoystickEventState) JoystickEventState = nullptr;
    decltype(&::SDL_NumJoysticks) NumJoysticks = nullptr;
    decltype(&::SDL_IsGameController) IsGameController = nullptr;
    decltype(&::SDL_JoystickGetDeviceInstanceID) JoystickGetDeviceInstanceID = nullptr;
    decltype(&::SDL_JoystickInstanceID) JoystickInstanceID = nullptr;
    decltype(&::SDL_GameControllerOpen) GameControllerOpen = nullptr;
    decltype(&::SDL_GameControllerClose) GameControllerClose = nullptr;
    decltype(&::SDL_GameControllerGetJoystick) GameControllerGetJoystick = nullptr;
    decltype(&::SDL_GameControllerGetAttached) GameControllerGetAttached = nullptr;
    decltype(&::SDL_GameControllerUpdate) GameControllerUpdate = nullptr;
    decltype(&::SDL_GameControllerGetButton) GameControllerGetButton = nullptr;
};

// Loads the library and every function above; an error when it or one of them is missing.
std::expected<SdlLibrary, std::string> load_sdl_library(const std::string& name = kSdlLibrary);

}  // namespace glimra
