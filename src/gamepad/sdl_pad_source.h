#pragma once
#include <array>
#include <expected>
#include <optional>
#include <string>

#include "gamepad/pad_source.h"
#include "gamepad/sdl_library.h"

namespace glimra {

// Pads through SDL2's game-controller API. Controllers take the lowest free slot as they
// appear and keep it until they go; a fifth one waits for a free slot. Every call, the
// constructor and destructor included, must come from the one thread that polls.
class SdlPadSource : public PadSource {
public:
    // The SDL library is loaded by this file name when the source starts.
    explicit SdlPadSource(std::string library = kSdlLibrary) : library_(std::move(library)) {}
    ~SdlPadSource() override;
    SdlPadSource(const SdlPadSource&) = delete;
    SdlPadSource& operator=(const SdlPadSource&) = delete;

    // An SDL that cannot be loaded, or cannot start its controller subsystem, counts as a
    // missing pad library.
    std::expected<void, std::string> start() override;
    PadSlots poll() override;

private:
    void close_detached();
    bool open_new_controllers();
    bool is_open(int instance_id) const;

    std::string library_;
    std::optional<SdlLibrary> sdl_;
    bool started_ = false;
    std::array<_SDL_GameController*, kPadSlots> slots_{};
};

}  // namespace glimra
