// A stand-in for the system's gamepad library: its state query answers from slots the test
// sets, and it records how it was called.
#include <cstdint>

namespace {

constexpr std::uint32_t kSlots = 4;
constexpr std::uint32_t kRecordBytes = 20;
constexpr std::uint32_t kNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED
constexpr std::uint32_t kBadArguments = 160;   // ERROR_BAD_ARGUMENTS
constexpr std::uint32_t kLoggedCalls = 64;

struct Slot {
    std::uint32_t result = kNotConnected;
    std::uint16_t buttons = 0;
};

Slot slots[kSlots];
std::uint32_t calls = 0;
std::uint32_t unzeroed_calls = 0;
std::uint32_t queried_pads[kLoggedCalls];

bool all_zero(const unsigned char* record) {
    for (std::uint32_t i = 0; i < kRecordBytes; ++i)
        if (record[i] != 0) return false;
    return true;
}

}  // namespace

extern "C" {

// Every byte but the button word is set, connected or not, so a reader that looks past the
// button word, or a record not zeroed before the next call, shows.
std::uint32_t __stdcall stub_state_query(std::uint32_t pad, void* state) {
    auto* record = static_cast<unsigned char*>(state);
    if (calls < kLoggedCalls) queried_pads[calls] = pad;
    ++calls;
    if (!all_zero(record)) ++unzeroed_calls;
    if (pad >= kSlots) return kBadArguments;
    for (std::uint32_t i = 0; i < kRecordBytes; ++i) record[i] = 0xFF;
    record[4] = static_cast<unsigned char>(slots[pad].buttons & 0xFF);
    record[5] = static_cast<unsigned char>(slots[pad].buttons >> 8);
    return slots[pad].result;
}

void stub_reset() {
    for (auto& slot : slots) slot = Slot{};
    calls = 0;
    unzeroed_calls = 0;
}

void stub_set_slot(std::uint32_t pad, std::uint32_t result, std::uint16_t buttons) {
    if (pad < kSlots) slots[pad] = Slot{result, buttons};
}

std::uint32_t stub_calls() { return calls; }

std::uint32_t stub_unzeroed_calls() { return unzeroed_calls; }

// The pad index of that call since the last reset; all ones past the log.
std::uint32_t stub_queried_pad(std::uint32_t call) {
    return call < kLoggedCalls && call < calls ? queried_pads[call] : 0xFFFFFFFFu;
}

}  // extern "C"
