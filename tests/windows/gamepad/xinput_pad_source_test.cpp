#include "gamepad/xinput_pad_source.h"

#include <windows.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fake_gamepad.h"
#include "shell/platform/loaded_library.h"
#include "shell/platform/program_file.h"

namespace glimra::testing {
namespace {

constexpr std::uint32_t kConnected = 0;
constexpr std::uint32_t kNotConnected = ERROR_DEVICE_NOT_CONNECTED;

// The stand-ins lie beside this program; a bare name would be looked up in the system folder.
std::string beside_tests(const char* file) { return shell::program_folder() + "\\" + file; }
const std::string kStub = beside_tests(PAD_LIBRARY_STUB);
const std::string kStubWithoutQuery = beside_tests(PAD_LIBRARY_STUB_WITHOUT_QUERY);

// The stand-in library's controls, reached by name in the same loaded module.
struct PadLibraryStub {
    explicit PadLibraryStub(const std::string& name) {
        auto library = shell::LoadedLibrary::open(name);
        if (!library) throw std::runtime_error(library.error());
        auto bound = shell::LoadedLibrary::all({
            library->bind(reset, "stub_reset"),
            library->bind(set_slot, "stub_set_slot"),
            library->bind(calls, "stub_calls"),
            library->bind(unzeroed_calls, "stub_unzeroed_calls"),
            library->bind(queried_pad, "stub_queried_pad"),
        });
        if (!bound) throw std::runtime_error(bound.error());
        reset();
    }

    void (*reset)() = nullptr;
    void (*set_slot)(std::uint32_t pad, std::uint32_t result, std::uint16_t buttons) = nullptr;
    std::uint32_t (*calls)() = nullptr;
    std::uint32_t (*unzeroed_calls)() = nullptr;
    std::uint32_t (*queried_pad)(std::uint32_t call) = nullptr;
};

struct SlotSetting {
    std::uint32_t pad;
    std::uint32_t result;
    std::uint16_t buttons;
};

struct PollCase {
    const char* name;
    std::vector<SlotSetting> slots;
    PadSlots expected;
};

void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

class XInputPoll : public ::testing::TestWithParam<PollCase> {
protected:
    PadLibraryStub stub{kStub};
    XInputPadSource source{kStub};
};

TEST_P(XInputPoll, ReadsStartAndGuideOfConnectedPads) {
    ASSERT_TRUE(source.start());
    for (const auto& slot : GetParam().slots) stub.set_slot(slot.pad, slot.result, slot.buttons);
    EXPECT_EQ(source.poll(), GetParam().expected);
}

// Slots not named stay disconnected. The stand-in fills every other byte of the record with
// set bits, so only the button word may count.
INSTANTIATE_TEST_SUITE_P(
    Table, XInputPoll,
    ::testing::Values(
        PollCase{"no_pads", {}, {}},
        PollCase{"guide_pressed", {{0, kConnected, kXInputGuideButton}}, {kGuide, std::nullopt, std::nullopt, std::nullopt}},
        PollCase{"guide_released", {{0, kConnected, 0}}, {kUp, std::nullopt, std::nullopt, std::nullopt}},
        PollCase{"start_on_one_guide_on_another",
                 {{1, kConnected, kXInputStartButton}, {3, kConnected, kXInputGuideButton}},
                 {std::nullopt, kStart, std::nullopt, kGuide}},
        PollCase{"both_on_one_pad", {{2, kConnected, kXInputStartButton | kXInputGuideButton}},
                 {std::nullopt, std::nullopt, kBoth, std::nullopt}},
        PollCase{"every_other_button_is_left_alone",
                 {{0, kConnected, static_cast<std::uint16_t>(~(kXInputStartButton | kXInputGuideButton))}},
                 {kUp, std::nullopt, std::nullopt, std::nullopt}},
        PollCase{"disconnected_pad_adds_nothing_whatever_its_record_holds",
                 {{0, kNotConnected, kXInputStartButton | kXInputGuideButton}, {1, kConnected, 0}},
                 {std::nullopt, kUp, std::nullopt, std::nullopt}},
        PollCase{"failed_query_adds_nothing", {{3, ERROR_ACCESS_DENIED, kXInputGuideButton}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XInputPadSource, QueriesPadsZeroToThreeWithAZeroedRecordEachTime) {
    PadLibraryStub stub(kStub);
    XInputPadSource source(kStub);
    ASSERT_TRUE(source.start());
    for (std::uint32_t pad = 0; pad < kPadSlots; ++pad) stub.set_slot(pad, pad % 2 ? kConnected : kNotConnected, 0);
    source.poll();
    source.poll();
    ASSERT_EQ(stub.calls(), 8u);
    for (std::uint32_t call = 0; call < 8; ++call) EXPECT_EQ(stub.queried_pad(call), call % 4) << "call " << call;
    // The stand-in leaves all 20 bytes set after each call, so a record that is reused, or
    // zeroed only in part, arrives dirty.
    EXPECT_EQ(stub.unzeroed_calls(), 0u);
}

TEST(XInputPadSource, StateQueryIsFoundByOrdinalAlone) {
    auto library = shell::LoadedLibrary::open(kStub);
    ASSERT_TRUE(library) << library.error();
    EXPECT_TRUE(library->address(shell::LoadedLibrary::Ordinal{kXInputStateQueryOrdinal}));
    EXPECT_FALSE(library->address("stub_state_query"));
    auto absent = library->address(shell::LoadedLibrary::Ordinal{101});
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), kStub + " has no export with ordinal 101");
}

// Cycle by cycle through the real loop; the stand-in's slots change during each cycle's sleep.
TEST(XInputPadSource, DrivesTheLoopOncePerNewPress) {
    PadLibraryStub stub(kStub);
    XInputPadSource source(kStub);
    const std::vector<std::vector<SlotSetting>> cycles = {
        {{0, kConnected, kXInputGuideButton}},
        {},  // GUIDE held
        {{0, kConnected, 0}, {1, kConnected, kXInputStartButton}},
        {{3, kNotConnected, kXInputGuideButton}},  // START held; a disconnected pad's bits
        {{0, kConnected, kXInputGuideButton}},
    };
    auto apply = [&](std::size_t cycle) {
        if (cycle < cycles.size())
            for (const auto& slot : cycles[cycle]) stub.set_slot(slot.pad, slot.result, slot.buttons);
    };
    apply(0);
    std::vector<std::string> log;
    FakeActions actions({}, log);
    run_loop_for(source, actions, cycles.size(), log, [&](std::size_t done) { apply(done + 1); });
    EXPECT_EQ(log, (std::vector<std::string>{"toggle overlay", "sleep 50ms", "sleep 50ms", "escape game-quillmar",
                                             "sleep 50ms", "sleep 50ms", "toggle overlay", "sleep 50ms"}));
}

// Either way the loop ends before its first cycle: nothing is slept, queried or acted on,
// not even the query the library exports under a name.
TEST(XInputPadSource, MissingLibraryOrQueryEndsTheLoopAtStart) {
    PadLibraryStub named_only(kStubWithoutQuery);
    named_only.set_slot(0, kConnected, kXInputGuideButton);
    const std::pair<std::string, std::string> missing[] = {
        {"glimra-no-such-pad-library.dll", "cannot load glimra-no-such-pad-library.dll: "},
        {kStubWithoutQuery, kStubWithoutQuery + " has no export with ordinal 100"},
    };
    for (const auto& [library, error] : missing) {
        SCOPED_TRACE(library);
        XInputPadSource source(library);
        std::vector<std::string> log;
        FakeActions actions({}, log);
        run_gamepad_loop(source, actions, [&](std::chrono::milliseconds) { log.push_back("sleep"); });
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(actions.queries.empty());
        auto started = source.start();
        ASSERT_FALSE(started);
        EXPECT_TRUE(started.error().starts_with(error)) << started.error();
    }
    EXPECT_EQ(named_only.calls(), 0u);
}

// Wine's own library stands for the system's: it loads by the system's name and answers the
// ordinal's query. No pad is attached to a test machine.
TEST(XInputPadSource, SystemLibraryLoadsByNameAndReportsNoPads) {
    XInputPadSource source;
    auto started = source.start();
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(source.poll(), PadSlots{});

    auto library = shell::LoadedLibrary::open(kXInputLibrary);
    ASSERT_TRUE(library) << library.error();
    XInputStateQuery query = nullptr;
    ASSERT_TRUE(library->bind(query, shell::LoadedLibrary::Ordinal{kXInputStateQueryOrdinal}));
    for (std::uint32_t pad = 0; pad < kPadSlots; ++pad) {
        XInputStateRecord state{};
        EXPECT_EQ(query(pad, &state), kNotConnected) << "pad " << pad;
    }
}

}  // namespace
}  // namespace glimra::testing

namespace glimra::testing {
namespace {

std::wstring module_folder(void* module) {
    wchar_t path[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(static_cast<HMODULE>(module), path, MAX_PATH);
    std::wstring file(path, length);
    return file.substr(0, file.find_last_of(L"\\"));
}

// A stand-in of the system library's own name lies beside this program: the product's
// lookup must not take it.
TEST(XInputPadSource, SystemLibraryIsNeverTakenFromTheProgramFolder) {
    const std::string decoy = beside_tests(kXInputLibrary);
    ASSERT_NE(::GetFileAttributesA(decoy.c_str()), INVALID_FILE_ATTRIBUTES) << decoy;

    XInputPadSource source;
    auto started = source.start();
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(source.poll(), PadSlots{});

    HMODULE loaded = ::GetModuleHandleW(L"xinput1_4.dll");
    ASSERT_NE(loaded, nullptr);
    wchar_t system[MAX_PATH];
    UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(_wcsicmp(module_folder(loaded).c_str(), std::wstring(system, length).c_str()), 0);
}

}  // namespace
}  // namespace glimra::testing
