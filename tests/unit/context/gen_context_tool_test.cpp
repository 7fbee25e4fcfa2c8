/*
 * Runs the context generator tool as a separate process over a scratch copy of the real context
 * folder. Each fixture test copies the context, the icons and the test certificates into a folder
 * named by process id and test name. It may edit one file by text replacement, then runs the tool
 * with a chosen settings file and collects its exit code and standard error. One test builds the
 * untouched context with both settings files. The parameterised cases each break one file and
 * expect a failure that names the problem and leaves no output.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A copy of the real context folder (and the icons it names) that a test may break.
class GenContextTool : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("gen_context_test_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything an earlier run with the same process id and test name left behind.
        fs::remove_all(root_);
        fs::create_directories(root_);
        fs::copy(CONTEXT_DIR, root_ / "context", fs::copy_options::recursive);
        fs::copy(ICONS_DIR, root_ / "icons", fs::copy_options::recursive);
        // The loopback settings name the test certificate by its place in the tree.
        fs::create_directories(root_ / "tests/e2e");
        fs::copy(fs::path(ICONS_DIR).parent_path() / "tests/e2e/certs", root_ / "tests/e2e/certs",
                 fs::copy_options::recursive);
    }
    void TearDown() override { glimra::testing::remove_scratch_folder(root_); }

    void replace_in(const std::string& file, const std::string& from, const std::string& to) {
        const fs::path path = root_ / "context" / file;
        std::string content = read_file(path);
        // Only the first occurrence is replaced; when the text is absent a failure is recorded, so
        // a case never passes because its edit did nothing.
        const auto at = content.find(from);
        ASSERT_NE(at, std::string::npos) << from << " not in " << file;
        content.replace(at, from.size(), to);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }

    // Exit code and standard error of one run.
    std::pair<int, std::string> run(const std::string& settings = "settings/default.json") {
        const fs::path out = root_ / "out";
        // Each path is wrapped in single quotes for the shell, and standard error is redirected to
        // errors.txt so it can be read back.
        const std::string command = std::string("'") + GEN_CONTEXT_TOOL + "' --context '" + (root_ / "context").string() +
                                    "' --settings '" + (root_ / "context" / settings).string() + "' --cpp '" +
                                    (out / "context.cpp").string() + "' --include-dir '" + (out / "include").string() +
                                    "' 2> '" + (root_ / "errors.txt").string() + "'";
        const int status = std::system(command.c_str());
        // std::system returns a wait status; a tool that ends on a signal reports -1.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(root_ / "errors.txt")};
    }

    fs::path root_;
};

}  // namespace

TEST_F(GenContextTool, RealContextBuildsWithEitherSettingsFile) {
    // Both runs write into the same out folder, and the second overwrites the files of the first.
    for (const char* settings : {"settings/default.json", "settings/loopback.json"}) {
        auto [code, errors] = run(settings);
        EXPECT_EQ(code, 0) << settings << ": " << errors;
        EXPECT_NE(read_file(root_ / "out/include/glimra/addresses.h").find("game_paths_kelvo_experience"),
                  std::string::npos);
        // Only the test build accepts a certificate that no authority vouches for.
        const bool trusts = read_file(root_ / "out/context.cpp").find("trusted_test_certificates") != std::string::npos;
        EXPECT_EQ(trusts, std::string(settings) == "settings/loopback.json") << settings;
    }
    // The loopback build admits the test hosts by name, each on its own port.
    const std::string source = read_file(root_ / "out/context.cpp");
    EXPECT_NE(source.find("shell::OriginPattern{\"http\", \"www.glimra.test\", 47811}"), std::string::npos);
    EXPECT_NE(source.find("shell::OriginPattern{\"http\", \"tamsk.test\", 47819}"), std::string::npos);
    EXPECT_NE(source.find("connect-src http://api.glimra.test:47810 "), std::string::npos);
}

struct Breakage {
    const char* name;  // the case's name in the test list
    // Path under the copied context folder whose first match of from is replaced.
    const char* file;
    const char* from;
    const char* to;
    // Text that must appear in the tool's standard error.
    const char* message;
};

// Lets googletest show a failing case by its name rather than by its raw fields.
void PrintTo(const Breakage& breakage, std::ostream* os) { *os << breakage.name; }

class GenContextBreakage : public GenContextTool, public ::testing::WithParamInterface<Breakage> {};

TEST_P(GenContextBreakage, FailsWithAClearMessage) {
    const auto& breakage = GetParam();
    replace_in(breakage.file, breakage.from, breakage.to);
    auto [code, errors] = run();
    EXPECT_NE(code, 0);
    EXPECT_NE(errors.find(breakage.message), std::string::npos) << errors;
    // A failed run must not leave a generated source file behind.
    EXPECT_FALSE(fs::exists(root_ / "out/context.cpp"));
}

// Each case makes a single textual edit; the last argument names the generated tests after the
// name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenContextBreakage,
    ::testing::Values(
        Breakage{"version_without_patch", "app.json", "\"0.7.3\"", "\"0.7\"", "not a semantic version"},
        Breakage{"version_with_a_v", "app.json", "\"0.7.3\"", "\"v0.7.3\"", "not a semantic version"},
        Breakage{"version_with_a_leading_zero", "app.json", "\"0.7.3\"", "\"0.7.03\"", "not a semantic version"},
        Breakage{"window_glob_star_inside", "capabilities/games.json", "\"game-*\"", "\"game-*-x\"", "'*' may only end it"},
        Breakage{"window_glob_with_a_space", "capabilities/library.json", "\"overlay\"", "\"over lay\"", "window glob \"over lay\""},
        Breakage{"origin_with_a_path", "capabilities/games.json", "\"${hosts.tamsk}/*\"", "\"${hosts.tamsk}/play/*\"",
                 "must be scheme://host[:port]/*"},
        Breakage{"origin_not_http", "capabilities/games.json", "\"${hosts.tamsk}/*\"", "\"ftp://tamsk.example/*\"", "must be http or https"},
        Breakage{"origin_of_an_unknown_setting", "capabilities/games.json", "\"${hosts.tamsk}/*\"", "\"${hosts.nowhere}/*\"", "hosts.nowhere"},
        Breakage{"origin_listed_twice", "capabilities/games.json", "\"${hosts.tamsk}/*\"", "\"${hosts.orlimb}/*\"", "listed twice"},
        Breakage{"unknown_permission", "capabilities/games.json", "\"allow-set-room\"", "\"allow-set-rooms\"",
                 "unknown permission allow-set-rooms"},
        Breakage{"deny_permission_in_a_capability", "capabilities/games.json", "\"allow-set-room\"", "\"deny-set-room\"", "deny permission deny-set-room"},
        Breakage{"rpc_origin_past_the_list", "app.json", "\"${origin:rpc.polygon.1}\"", "\"${origin:rpc.polygon.2}\"", "rpc.polygon.2"},
        Breakage{"install_mode_not_passive", "app.json", "\"installMode\": \"passive\"", "\"installMode\": \"silent\"", "installMode"},
        Breakage{"update_key_damaged", "settings/default.json", "\"pubkey\": \"dW50", "\"pubkey\": \"xW50", "update pubkey"},
        Breakage{"update_site_not_https", "settings/default.json", "    \"product_site\": \"https://", "    \"product_site\": \"http://",
                 "is not an https address"},
        Breakage{"icon_file_missing", "app.json", "\"../icons/icon.ico\"", "\"../icons/missing.ico\"", "missing.ico is missing"}),
    [](const auto& info) { return std::string(info.param.name); });
