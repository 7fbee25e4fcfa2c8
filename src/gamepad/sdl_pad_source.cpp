#include "gamepad/sdl_pad_source.h"

#include <algorithm>

namespace glimra {

SdlPadSource::~SdlPadSource() {
    if (!started_) return;
    for (auto*& controller : slots_) {
        if (controller) sdl_->GameControllerClose(controller);
        controller = nullptr;
    }
    sdl_->QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

std::expected<void, std::string> SdlPadSource::start() {
    if (started_) return {};
    if (!sdl_) {
        auto loaded = load_sdl_library(library_);
        if (!loaded) return std::unexpected(loaded.error());
        sdl_ = *loaded;
    }
    // The host owns its signals; SDL must not install its own handlers.
    sdl_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // GUIDE works whichever window has the focus, and SDL owns none of ours.
    sdl_->SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (sdl_->Init(SDL_INIT_GAMECONTROLLER) != 0) return std::unexpected(std::string(sdl_->GetError()));
    started_ = true;
    // Nobody drains SDL's event queue; state is read directly after each update.
    sdl_->GameControllerEventState(SDL_IGNORE);
    sdl_->JoystickEventState(SDL_IGNORE);
    return {};
}

bool SdlPadSource::is_open(int instance_id) const {
    return std::ranges::any_of(slots_, [&](auto* controller) {
        return controller &&
               sdl_->JoystickInstanceID(sdl_->GameControllerGetJoystick(controller)) == instance_id;
    });
}

void SdlPadSource::close_detached() {
    for (auto*& controller : slots_) {
        if (controller && !sdl_->GameControllerGetAttached(controller)) {
            sdl_->GameControllerClose(controller);
            controller = nullptr;
        }
    }
}

bool SdlPadSource::open_new_controllers() {
    bool opened = false;
    int devices = sdl_->NumJoysticks();
    for (int device = 0; device < devices; ++device) {
        auto free_slot = std::ranges::find(slots_, nullptr);
        if (free_slot == slots_.end()) break;
        if (!sdl_->IsGameController(device) || is_open(sdl_->JoystickGetDeviceInstanceID(device))) continue;
        if (auto* controller = sdl_->GameControllerOpen(device)) {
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
    sdl_->GameControllerUpdate();
    close_detached();
    // A controller opened just now has no state read yet; a held button must count at once.
    if (open_new_controllers()) sdl_->GameControllerUpdate();
    for (std::size_t slot = 0; slot < kPadSlots; ++slot) {
        auto* controller = slots_[slot];
        if (!controller || !sdl_->GameControllerGetAttached(controller)) continue;
        pads[slot] = PadButtons{
            .start = sdl_->GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_START) != 0,
            .guide = sdl_->GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_GUIDE) != 0,
        };
    }
    return pads;
}

}  // namespace glimra
