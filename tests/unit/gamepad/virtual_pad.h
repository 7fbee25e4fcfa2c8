#pragma once
// A controller on SDL's virtual joystick driver, with every game-controller button.
#include <SDL.h>

#include <stdexcept>
#include <string>

namespace glimra::testing {

// The test holds no joystick open between calls, so the pad looks to the source as a real
// one would: unopened, with its state read only once the source opens and updates it.
class VirtualPad {
public:
    VirtualPad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.name = "glimra test pad";
        int device = SDL_JoystickAttachVirtualEx(&desc);
        if (device < 0) throw std::runtime_error(std::string("attach: ") + SDL_GetError());
        instance_ = SDL_JoystickGetDeviceInstanceID(device);
    }
    ~VirtualPad() { unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void set(SDL_GameControllerButton button, bool down) {
        SDL_Joystick* joystick = SDL_JoystickOpen(device_index());
        if (!joystick) throw std::runtime_error(std::string("open: ") + SDL_GetError());
        SDL_JoystickSetVirtualButton(joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
        SDL_JoystickClose(joystick);
    }

    void unplug() {
        if (instance_ < 0) return;
        SDL_JoystickDetachVirtual(device_index());
        instance_ = -1;
    }

private:
    // Device indices shift as devices come and go; find ours by its instance.
    int device_index() const {
        for (int device = 0; device < SDL_NumJoysticks(); ++device)
            if (SDL_JoystickGetDeviceInstanceID(device) == instance_) return device;
        return -1;
    }

    SDL_JoystickID instance_ = -1;
};

}  // namespace glimra::testing
