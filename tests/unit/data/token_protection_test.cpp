/*
 * Tests that a token is stored as a boxed text that opens only with a key. The key comes from a
 * file in the data home, from a store kept in memory, or from a fallback that turns to a second
 * store when the first fails. The file tests check the key file's modes and location, agreement
 * among racing first uses, and replacement of a damaged file. The fallback is driven by a
 * hand-moved clock to check its quiet time after a failure. The Secret Service tests run each
 * round trip in a child process and require the key file to serve it within a time bound, whatever
 * the session bus does.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "data/data_commands.h"
#include "data/secret_service_key_store.h"
#include "data/token_box.h"
#include "temp_user_dirs.h"

namespace glimra::test {
namespace {

class TokenProtection : public TempUserDirs {};

// Long enough that finding its first 12 characters inside a box would show part of it was stored
// in the clear.
const std::string kToken = "svc-session-7f3a9c1e5b2d4086a1f0e9d8c7b6a5f4";

TEST_F(TokenProtection, RoundTripThroughTheKeyFile) {
    FileKeyStore keys(kIdentifier);
    const auto first = protect_token(kToken, keys);
    // Boxing the same token twice must give different texts, and both are opened below to show
    // either one works.
    const auto second = protect_token(kToken, keys);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->starts_with("sbox1:"));
    EXPECT_NE(*first, *second) << "each box has a nonce of its own";
    for (const auto& text : {*first, *second}) {
        EXPECT_EQ(text.find(kToken), std::string::npos);
        EXPECT_EQ(text.find(kToken.substr(0, 12)), std::string::npos);
        EXPECT_EQ(open_token(text, keys), kToken);
    }
    EXPECT_EQ(mode_of(key_file()), 0600u);
    EXPECT_EQ(mode_of(key_file().parent_path()), 0700u);
    EXPECT_EQ(std::filesystem::file_size(key_file()), kTokenKeySize);
    EXPECT_FALSE(std::filesystem::exists(folder())) << "the key is not kept in the data folder";

    // An empty token boxes and opens back to an empty string.
    EXPECT_EQ(open_token(*protect_token("", keys), keys), "");
}

TEST_F(TokenProtection, APlainTokenIsReadAsItIs) {
    FileKeyStore keys(kIdentifier);
    EXPECT_EQ(open_token("plain-token", keys), "plain-token");
    // An empty string is read as plain text too, not as a box that failed to open.
    EXPECT_EQ(open_token("", keys), "");
    EXPECT_FALSE(std::filesystem::exists(key_file())) << "reading makes no key";
}

TEST_F(TokenProtection, ABoxThatNoKeyOpensGivesNone) {
    FileKeyStore keys(kIdentifier);
    std::string boxed = *protect_token(kToken, keys);

    std::string tampered = boxed;
    // Index 10 lies past the six-character "sbox1:" prefix, and the ternary makes sure the
    // character really changes, so the box body is altered and must not open.
    tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
    EXPECT_EQ(open_token(tampered, keys), std::nullopt);
    // A box cut short by four characters and a bare prefix are both rejected rather than opened to
    // partial text.
    EXPECT_EQ(open_token(boxed.substr(0, boxed.size() - 4), keys), std::nullopt);
    EXPECT_EQ(open_token("sbox1:", keys), std::nullopt);

    // Removing the file loses the key, and the next protect makes a fresh one that must not open
    // the old box.
    std::filesystem::remove(key_file());
    EXPECT_EQ(open_token(boxed, keys), std::nullopt) << "key lost";
    ASSERT_TRUE(protect_token("next", keys));
    EXPECT_EQ(open_token(boxed, keys), std::nullopt) << "another key";
}

TEST_F(TokenProtection, KeyFileFallsBackToHomeAndNeverSitsInTheDataFolder) {
    ::setenv("XDG_DATA_HOME", "relative", 1);
    // A relative XDG_DATA_HOME is not used, and the key path falls back to HOME/.local/share.
    EXPECT_EQ(*key_file_path(kIdentifier), root / "home/.local/share" / kIdentifier / "token.key");

    // Data and configuration in one folder, directly or through a link: the key would
    // land beside the session, so protecting fails and nothing is written.
    set_env("XDG_DATA_HOME", root / "config");
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directory_symlink(root / "config", root / "linked");
    // The exact path, a trailing slash and a symlink all name the config folder, and the refusal
    // must hold for each spelling.
    for (const auto& data_home : {root / "config", root / "config/", root / "linked"}) {
        set_env("XDG_DATA_HOME", data_home);
        SCOPED_TRACE(data_home.string());
        // set_session protects the token before writing the session, so a refused key location
        // must stop it before any file appears.
        const auto answer = set_session(user(), kToken, "0xA", "c", 1e300);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "The token key would be kept in the data folder");
        EXPECT_FALSE(std::filesystem::exists(session_file()));
        EXPECT_FALSE(std::filesystem::exists(folder() / "token.key"));
    }
}

TEST_F(TokenProtection, ConcurrentFirstUsesAgreeOnOneKey) {
    // Eight threads, each with its own FileKeyStore, race to create the first key, and all must
    // come back with the same key.
    constexpr int kThreads = 8;
    std::vector<TokenKey> keys(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            FileKeyStore store(kIdentifier);
            keys[i] = *key_for_new_token(store);
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& key : keys) EXPECT_TRUE(key == keys[0]);
    FileKeyStore store(kIdentifier);
    EXPECT_TRUE(**store.load() == keys[0]);
    // A single entry in the key's folder shows that no second key file or leftover temporary file
    // remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key_file().parent_path()), {}), 1);
}

TEST_F(TokenProtection, ADamagedKeyFileIsReplaced) {
    // Five bytes is not a valid key, so load reports no key rather than an error, and protecting
    // then writes a full-size key over it.
    put(key_file(), "short");
    FileKeyStore keys(kIdentifier);
    EXPECT_EQ(*keys.load(), std::nullopt);
    const auto boxed = protect_token(kToken, keys);
    ASSERT_TRUE(boxed);
    EXPECT_EQ(std::filesystem::file_size(key_file()), kTokenKeySize);
    EXPECT_EQ(open_token(*boxed, keys), kToken);
}

// A store in memory that can be told to fail, for the fallback's choices.
class MemoryKeyStore final : public KeyStore {
public:
    // Counts every call so tests can see whether the fallback asked this store, and a broken store
    // fails both load and keep.
    std::expected<std::optional<TokenKey>, std::string> load() override {
        ++calls;
        if (broken) return std::unexpected(std::string("broken"));
        return key;
    }
    std::expected<TokenKey, std::string> keep(const TokenKey& fresh) override {
        ++calls;
        if (broken) return std::unexpected(std::string("broken"));
        // keep stores the fresh key only when none is held and returns the held one, so a second
        // keep gets the first writer's key.
        if (!key) key = fresh;
        return *key;
    }
    bool broken = false;
    std::optional<TokenKey> key;
    int calls = 0;
};

TEST(FallbackKeyStore, UsesTheFirstStoreWhileItAnswers) {
    auto first = std::make_unique<MemoryKeyStore>();
    auto second = std::make_unique<MemoryKeyStore>();
    auto* a = first.get();
    auto* b = second.get();
    FallbackKeyStore store(std::move(first), std::move(second));
    const auto boxed = protect_token(kToken, store);
    ASSERT_TRUE(boxed);
    // While the first store answers, the new key goes there and the second store is left
    // untouched.
    EXPECT_TRUE(a->key.has_value());
    EXPECT_FALSE(b->key.has_value());
    EXPECT_EQ(open_token(*boxed, store), kToken);
}

TEST(FallbackKeyStore, AFailingFirstStoreIsLeftAloneForAQuietTimeThenAskedAgain) {
    auto first = std::make_unique<MemoryKeyStore>();
    auto second = std::make_unique<MemoryKeyStore>();
    auto* a = first.get();
    auto* b = second.get();
    a->key = TokenKey::random();
    MemoryKeyStore service_only;
    // service_box is made with the first store's key alone, so only a fallback that asks the first
    // store can open it.
    service_only.key = a->key;
    const auto service_box = *protect_token(kToken, service_only);

    auto now = std::chrono::steady_clock::now();
    // The 5 s quiet time and a clock that reads the local now let the test move time by hand.
    FallbackKeyStore store(std::move(first), std::move(second), std::chrono::seconds(5), [&] { return now; });
    a->broken = true;
    // The broken first store fails once, which starts a quiet time in which the second store makes
    // and serves a key.
    const auto boxed = protect_token("meanwhile", store);
    ASSERT_TRUE(boxed);
    EXPECT_TRUE(b->key.has_value()) << "the second store serves";
    EXPECT_EQ(open_token(*boxed, store), "meanwhile");
    EXPECT_EQ(open_token(service_box, store), std::nullopt);
    EXPECT_EQ(a->calls, 1) << "not asked again in the quiet time";

    a->broken = false;
    // At 4999 ms the quiet time is not over, so the first store is still skipped; one more
    // millisecond reaches exactly 5 s and it is asked again.
    now += std::chrono::milliseconds(4999);
    EXPECT_EQ(open_token(service_box, store), std::nullopt);
    EXPECT_EQ(a->calls, 1);
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(open_token(service_box, store), kToken) << "asked again once the quiet time is over";
    EXPECT_EQ(open_token(*boxed, store), "meanwhile");
    // A new box made with the first store's key also opens through the fallback.
    EXPECT_TRUE(open_token(*protect_token("next", service_only), store));

    // Each failure starts a quiet time of its own.
    a->broken = true;
    // From here two failed opens add only one call, because the first failure starts a fresh quiet
    // time that skips the second ask.
    const int calls = a->calls;
    EXPECT_EQ(open_token(service_box, store), std::nullopt);
    EXPECT_EQ(open_token(service_box, store), std::nullopt);
    EXPECT_EQ(a->calls, calls + 1);
    a->broken = false;
    now += std::chrono::seconds(5);
    EXPECT_EQ(open_token(service_box, store), kToken);
}

TEST(FallbackKeyStore, KeysFromBothStoresOpenOlderTokens) {
    auto first = std::make_unique<MemoryKeyStore>();
    auto second = std::make_unique<MemoryKeyStore>();
    auto* a = first.get();
    auto* b = second.get();
    b->key = TokenKey::random();  // kept in the file while the service was away
    FallbackKeyStore store(std::move(first), std::move(second));

    MemoryKeyStore file_only;
    file_only.key = b->key;
    const auto old_box = *protect_token(kToken, file_only);
    // The first store holds no key, so the box opens with the second store's key.
    EXPECT_EQ(open_token(old_box, store), kToken);
    // With only the file holding a key, new tokens use it too.
    const auto new_box = *protect_token("new", store);
    // The first store is empty but working, yet the new box uses the second store's existing key
    // instead of a new key in the first.
    EXPECT_FALSE(a->key.has_value());
    EXPECT_EQ(open_token(new_box, file_only), "new");

    // The service later holds another key: tokens of both keys still open.
    a->key = TokenKey::random();
    // Once the first store holds a different key, boxes made with either key still open, so
    // opening draws on keys from both stores.
    EXPECT_EQ(open_token(old_box, store), kToken);
    MemoryKeyStore service_only;
    service_only.key = a->key;
    EXPECT_EQ(open_token(*protect_token("svc", service_only), store), "svc");
}

// Secret Service cases: the store must fall back to the key file quickly whatever the
// bus does, and never hang.
class SecretService : public TempUserDirs {
protected:
    // The Secret Service store is asked first and bounded by limit, and the key file is the
    // fallback.
    std::shared_ptr<KeyStore> user_store(std::chrono::milliseconds limit) const {
        return std::make_shared<FallbackKeyStore>(
            std::make_unique<SecretServiceKeyStore>(kIdentifier, limit),
            std::make_unique<FileKeyStore>(kIdentifier));
    }

    // Protects and opens a token; exits 0 when it worked within limit, from a child
    // process, so a bus connection that ends cannot take the test program with it.
    [[noreturn]] void round_trip_and_exit(std::chrono::milliseconds store_limit,
                                          std::chrono::milliseconds total_limit) const {
        const auto start = std::chrono::steady_clock::now();
        auto keys = user_store(store_limit);
        const auto boxed = protect_token(kToken, *keys);
        const bool opened = boxed && open_token(*boxed, *keys) == kToken;
        const auto took = std::chrono::steady_clock::now() - start;
        // The key file existing shows that the file store, not the bus, ended up holding the key.
        const bool in_file = std::filesystem::exists(key_file());
        std::fprintf(stderr, "opened=%d in_file=%d took=%lldms\n", opened, in_file,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        // _Exit skips destructors and atexit handlers, so the death-test child leaves with only
        // this code.
        std::_Exit(opened && in_file && took < total_limit ? 0 : 1);
    }
};

TEST_F(SecretService, BusExpectedOnlyWithAnAddressOrABusSocket) {
    // The fixture cleared both bus variables, so no bus is expected.
    EXPECT_FALSE(session_bus_expected());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    // An empty address counts the same as an unset one.
    EXPECT_FALSE(session_bus_expected());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere", 1);
    EXPECT_TRUE(session_bus_expected());
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

    set_env("XDG_RUNTIME_DIR", root);
    // A regular file named bus in the runtime folder is not enough; only a bound Unix socket there
    // counts.
    put(root / "bus", "not a socket");
    EXPECT_FALSE(session_bus_expected());
    std::filesystem::remove(root / "bus");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path too long for sun_path instead of writing past the array.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (root / "bus").c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(session_bus_expected());
    ::close(fd);
}

// The store's limit is far above the whole round trip's, so a round trip within it did not
// wait for the service; both allow for a slow, busy machine.
TEST_F(SecretService, NoBusUsesTheKeyFileAtOnce) {
    EXPECT_EXIT(round_trip_and_exit(std::chrono::seconds(20), std::chrono::seconds(5)),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(SecretService, ADeadBusAddressUsesTheKeyFile) {
    // The address names a socket path that does not exist, so connecting fails at once.
    set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus-here").string());
    EXPECT_EXIT(round_trip_and_exit(std::chrono::seconds(20), std::chrono::seconds(5)),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(SecretService, ABusThatNeverAnswersIsGivenUpAfterTheTimeLimit) {
    // A socket that takes connections and never says a word.
    const auto path = root / "silent-bus";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With listen, connections are queued and accepted, so the client connects and then hears
    // nothing back.
    ASSERT_EQ(::listen(fd, 16), 0);
    set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path.string());
    // Well under the bus's own 25 s timeout for a call.
    EXPECT_EXIT(round_trip_and_exit(std::chrono::milliseconds(300), std::chrono::seconds(10)),
                ::testing::ExitedWithCode(0), "");
    ::close(fd);
}

TEST_F(SecretService, ABusWithoutASecretServiceUsesTheKeyFile) {
    // The test is skipped where no dbus-daemon is installed at this path.
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
    const auto path = root / "bus";
    // A bus of its own with no service folders, so that nothing installed here (a keyring
    // daemon, say) is started on demand.
    const auto config = root / "bus.conf";
    put(config, "<busconfig><type>session</type><listen>unix:path=" + path.string() +
                    "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                    "<allow own=\"*\"/></policy></busconfig>");
    const pid_t daemon = ::fork();
    ASSERT_GE(daemon, 0);
    if (daemon == 0) {
        const std::string config_option = "--config-file=" + config.string();
        ::execl("/usr/bin/dbus-daemon", "dbus-daemon", config_option.c_str(), "--nofork", "--nopidfile",
                static_cast<char*>(nullptr));
        // Reached only when execl fails; 127 makes that failure show as the child's exit code.
        std::_Exit(127);
    }
    // Waits up to 200 × 10 ms, about 2 s, for the daemon to create its socket.
    for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path.string());
    EXPECT_EXIT(round_trip_and_exit(std::chrono::seconds(20), std::chrono::seconds(5)),
                ::testing::ExitedWithCode(0), "");
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
}

}  // namespace
}  // namespace glimra::test
