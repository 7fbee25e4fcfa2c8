// The token key in a real Secret Service: gnome-keyring-daemon on a private session bus,
// which with_secret_service.sh starts for this program.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "data/data_commands.h"
#include "data/secret_service_key_store.h"
#include "data/token_box.h"
#include "json/host_json.h"
#include "temp_user_dirs.h"

namespace glimra::test {
namespace {

using namespace std::chrono_literals;

const std::string kToken = "svc-session-2c9e41d07a6b4f38b5e1c0d9a8f7e6d5";

class RealSecretService : public TempUserDirs {
protected:
    void SetUp() override {
        TempUserDirs::SetUp();
        const char* pid = std::getenv("GLIMRA_TEST_SECRET_SERVICE_PID");
        const auto bus = saved_env["DBUS_SESSION_BUS_ADDRESS"];
        if (pid == nullptr || !bus) GTEST_SKIP() << "no Secret Service: ctest runs this under with_secret_service.sh";
        service_pid = static_cast<pid_t>(std::atoi(pid));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->c_str(), 1);
        // Each test keeps its key under a name of its own in the one keyring of the run.
        identifier = std::string("com.glimra.test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    void TearDown() override {
        if (service_pid > 0) ::kill(service_pid, SIGCONT);
        TempUserDirs::TearDown();
    }

    // The store of one run of the program, on the test's clock.
    std::shared_ptr<KeyStore> user_store(std::chrono::milliseconds limit = 2s) {
        return std::make_shared<FallbackKeyStore>(std::make_unique<SecretServiceKeyStore>(identifier, limit),
                                                  std::make_unique<FileKeyStore>(identifier), kQuiet,
                                                  [this] { return now; });
    }

    static constexpr auto kQuiet = 5s;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();

    std::filesystem::path own_key_file() const { return root / "share" / identifier / "token.key"; }

    // The entry the keyring holds for this test's key, read past the store.
    std::optional<std::string> entry_in_keyring() const {
        SecretSchema* schema = secret_schema_new((identifier + ".TokenKey").c_str(), SECRET_SCHEMA_NONE,
                                                 "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(schema, nullptr, &error, "purpose", "session-token-key", nullptr);
        secret_schema_unref(schema);
        if (error != nullptr) {
            ADD_FAILURE() << "the keyring did not answer: " << error->message;
            g_error_free(error);
            return std::nullopt;
        }
        if (found == nullptr) return std::nullopt;
        std::string text = found;
        secret_password_free(found);
        return text;
    }

    // Stops the keyring daemon: the service neither answers nor fails until resumed.
    void pause_service() const { ASSERT_EQ(::kill(service_pid, SIGSTOP), 0); }
    void resume_service() const { ASSERT_EQ(::kill(service_pid, SIGCONT), 0); }

    pid_t service_pid = 0;
    std::string identifier;
};

TEST_F(RealSecretService, TheKeyIsKeptInTheServiceAndOpensTokensInAnotherStore) {
    // The session commands with the program's own key store.
    const UserData user{identifier, user_key_store(identifier)};
    ASSERT_TRUE(set_session(user, kToken, "0xAB", "career-1", 4.0e12));
    const auto stored = read(root / "config" / identifier / "session.json");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find(kToken), std::string::npos) << "the token is sealed";
    EXPECT_EQ(write_json(session(user)), R"({"address":"0xAB","career":"career-1","token":")" + kToken + "\"}");
    EXPECT_FALSE(std::filesystem::exists(own_key_file())) << "no key file while the service answers";
    const auto entry = entry_in_keyring();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->size(), 44u) << "32 bytes in base64";

    const auto boxed = protect_token(kToken, *user.keys);
    ASSERT_TRUE(boxed) << boxed.error();

    // Another store, as in the next run of the program, finds the same key.
    const auto later = user_store();
    EXPECT_EQ(open_token(*boxed, *later), kToken);
    EXPECT_EQ(open_token(*protect_token("second", *later), *user_store()), "second");
    EXPECT_EQ(entry_in_keyring(), entry) << "the kept key is used, not replaced";
    EXPECT_FALSE(std::filesystem::exists(own_key_file()));
}

template <class Call>
std::chrono::steady_clock::duration time_of(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - start;
}

TEST_F(RealSecretService, ASlowAnswerDoesNotKeepTheKeyFromOpeningTokensLater) {
    const auto boxed = protect_token(kToken, *user_store());
    ASSERT_TRUE(boxed) << boxed.error();

    // A store that has not met the key yet, as in a fresh run, asks while the service hangs.
    const auto store = user_store(300ms);
    pause_service();
    EXPECT_LT(time_of([&] { EXPECT_EQ(open_token(*boxed, *store), std::nullopt) << "the key file holds no key"; }), 2s)
        << "the time limit holds";
    // In the quiet time after it the service is not asked, so a hung one costs nothing more.
    EXPECT_LT(time_of([&] { EXPECT_EQ(open_token(*boxed, *store), std::nullopt); }), 150ms);
    resume_service();
    EXPECT_EQ(open_token(*boxed, *store), std::nullopt) << "still quiet";

    now += kQuiet;
    EXPECT_EQ(open_token(*boxed, *store), kToken);
    EXPECT_FALSE(std::filesystem::exists(own_key_file()));
}

TEST_F(RealSecretService, AHiccupWhileSealingFallsBackToTheKeyFileAndTokensOfBothKeysOpen) {
    const auto earlier = protect_token(kToken, *user_store());
    ASSERT_TRUE(earlier) << earlier.error();
    const auto entry = entry_in_keyring();

    const auto store = user_store(300ms);
    pause_service();
    const auto during = protect_token("during", *store);
    resume_service();
    ASSERT_TRUE(during) << during.error();
    EXPECT_TRUE(std::filesystem::exists(own_key_file())) << "sealed with a key of the key file";

    now += kQuiet;
    EXPECT_EQ(open_token(*earlier, *store), kToken);
    EXPECT_EQ(open_token(*during, *store), "during");
    // New tokens go back to the service's key, and a later run opens all of them.
    const auto after = protect_token("after", *store);
    ASSERT_TRUE(after);
    FileKeyStore file_only(identifier);
    EXPECT_EQ(open_token(*after, file_only), std::nullopt) << "not sealed with the file's key";
    const auto next_run = user_store();
    for (const auto& [box, token] : {std::pair{*earlier, kToken}, {*during, std::string("during")},
                                     {*after, std::string("after")}}) {
        EXPECT_EQ(open_token(box, *next_run), token);
    }
    EXPECT_EQ(entry_in_keyring(), entry) << "the service kept its key";
}

}  // namespace
}  // namespace glimra::test
