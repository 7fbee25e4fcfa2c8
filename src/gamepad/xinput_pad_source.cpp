/*
 * Binds the gamepad library's ordinal state query on start. Each poll then asks every slot in turn
 * and keeps only the START and GUIDE bits of a connected pad. Until start has succeeded, poll
 * returns slots left at their defaults.
 */
#include "gamepad/xinput_pad_source.h"

#include "shell/platform/loaded_library.h"

namespace glimra {

std::expected<void, std::string> XInputPadSource::start() {
    // Already bound, so a repeated start succeeds at once.
    if (query_) return {};
    auto library = shell::LoadedLibrary::open(library_);
    if (!library) return std::unexpected(library.error());
    XInputStateQuery query = nullptr;
    auto bound = library->bind(query, shell::LoadedLibrary::Ordinal{kXInputStateQueryOrdinal});
    if (!bound) return std::unexpected(bound.error());
    query_ = query;
    return {};
}

PadSlots XInputPadSource::poll() {
    PadSlots pads;
    if (!query_) return pads;
    for (std::uint32_t pad = 0; pad < kPadSlots; ++pad) {
        // Zeroed before every query: a pad that is not connected may leave the record as is.
        XInputStateRecord state{};
        if (query_(pad, &state) != 0) continue;
        pads[pad] = PadButtons{
            .start = (state.buttons & kXInputStartButton) != 0,
            .guide = (state.buttons & kXInputGuideButton) != 0,
        };
    }
    return pads;
}

}  // namespace glimra
