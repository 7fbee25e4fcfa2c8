#include "gamepad/sdl_pad_source.h"

#include <SDL.h>

#include <algorithm>

namespace glimra {

SdlPadSource::~SdlPadSource() {
    if (!started_) return;
    for (auto*& controller : slots_) {
        if (controller) SDL_GameControllerClose(controller);
        controller = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

std::expected<void, std::string> SdlPadSource::start() {
    if (started_) return {};
    // The host owns its signals; SDL must not install its own handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // GUIDE works whichever window has the focus, and SDL owns none of ours.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) return std::unexpected(std::string(SDL_GetError()));
    started_ = true;
    // Nobody drains SDL's event queue; state is read directly after each update.
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
    return {};
}

bool SdlPadSource::is_open(int instance_id) const {
    return std::ranges::any_of(slots_, [&](auto* controller) {
        return controller &&
               SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) == instance_id;
    });
}

void SdlPadSource::close_detached() {
    for (auto*& controller : slots_) {
        if (controller && !SDL_GameControllerGetAttached(controller)) {
            SDL_GameControllerClose(controller);
            controller = nullptr;
        }
    }
}

bool SdlPadSource::open_new_controllers() {
    bool opened = false;
    int devices = SDL_NumJoysticks();
    for (int device = 0; device < devices; ++device) {
        auto free_slot = std::ranges::find(slots_, nullptr);
        if (free_slot == slots_.end()) break;
        if (!SDL_IsGameController(device) || is_open(SDL_JoystickGetDeviceInstanceID(device))) continue;
        if (auto* controller = SDL_GameControllerOpen(device)) {
            *free_slot = controller;
            opened = true;
        }
    }
    return opened;
}

PadSlots SdlPadSource::poll() {
    PadSlots pads;
    if (!started_) return pads;
    // The update also notices controllers that came or went.
    SDL_GameControllerUpdate();
    close_detached();
    // A controller opened just now has no state read yet; a held button must count at once.
    if (open_new_controllers()) SDL_GameControllerUpdate();
    for (std::size_t slot = 0; slot < kPadSlots; ++slot) {
        auto* controller = slots_[slot];
        if (!controller || !SDL_GameControllerGetAttached(controller)) continue;
        pads[slot] = PadButtons{
            .start = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_START) != 0,
            .guide = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_GUIDE) != 0,
        };
    }
    return pads;
}

}  // namespace glimra
