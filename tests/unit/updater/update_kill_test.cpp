// Update steps ended before each of their file system calls (strace delivers SIGKILL on the
// call's entry), then the next start: a refusal the installer decided is never forgotten, an
// interrupted hand-over is tried once more and refused after the second, nothing a crash left
// stays, and nothing beside the tree is ever outside the updater's list of names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "shell/platform/beside_tree.h"
#include "shell/platform/kept_tree.h"
#include "shell/platform/tree_install.h"
#include "scratch_folder.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// The calls that change files, and the helper's mark where its own work begins.
constexpr const char* kCalls =
    "openat,creat,write,fsync,fdatasync,flock,link,linkat,unlink,unlinkat,rename,renameat,renameat2,mkdir,mkdirat,"
    "rmdir,fchmod,fchmodat,chmod,symlink,symlinkat,truncate,ftruncate,getpid";

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void make_tree(const fs::path& folder, const std::string& program) {
    fs::create_directories(folder);
    std::ofstream(folder / "glimra") << program;
    std::ofstream(folder / kInstalledTreeMark) << "installed";
}

// Runs a program and waits; its wait status.
int run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A point: the call's name and which of its calls it is, counted from the program's start.
struct Point {
    std::string call;
    int nth;
};

class UpdateKill : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimra-update-kill-XXXXXX";
        root_ = ::mkdtemp(pattern);
        tree_ = root_ / "glimra";
    }
    void TearDown() override { glimra::testing::remove_scratch_folder(root_); }

    void fresh() {
        fs::remove_all(root_);
        fs::create_directories(root_);
        make_tree(tree_, "old");
    }

    int step(const std::string& name) { return run({STEP_HELPER, name, tree_.string()}); }

    // Every call of the step after its mark, from a run to its end on what `prepare` makes.
    std::vector<Point> points_of(const std::string& name, const std::function<void()>& prepare) {
        prepare();
        const fs::path trace = root_.string() + ".trace";
        const int status = run({STRACE_PROGRAM, "-qq", "-o", trace.string(), "-e", std::string("trace=") + kCalls, STEP_HELPER,
                                name, tree_.string()});
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " does not run to its end";
        std::vector<Point> points;
        std::map<std::string, int> seen;
        bool marked = false;
        std::istringstream lines(read_text(trace));
        fs::remove(trace);
        static const std::regex call(R"(^([a-z0-9_]+)\()");
        for (std::string line; std::getline(lines, line);) {
            std::smatch found;
            if (!std::regex_search(line, found, call)) continue;
            const int nth = ++seen[found[1]];
            if (found[1] == "getpid") {
                marked = true;
            } else if (marked) {
                points.push_back({found[1], nth});
            }
        }
        EXPECT_GT(points.size(), 3u) << name;
        return points;
    }

    // The step ended on entering the call: true when it was ended there.
    bool step_killed_at(const std::string& name, const Point& point) {
        const int status = run({STRACE_PROGRAM, "-qq", "-o", "/dev/null", "-e", std::string("trace=") + kCalls, "-e",
                                "inject=" + point.call + ":signal=KILL:when=" + std::to_string(point.nth), STEP_HELPER,
                                name, tree_.string()});
        return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Every entry beside the tree is the tree or one of the updater's listed names.
    void expect_only_listed_names() {
        for (const auto& item : fs::directory_iterator(root_)) {
            const std::string name = item.path().filename();
            if (name == "glimra") continue;
            bool listed = false;
            for (const auto& entry : names_beside_tree()) {
                const std::string prefix = ".glimra" + std::string(entry.suffix);
                if (!entry.random) {
                    listed = listed || name == prefix;
                } else if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
                    listed = listed || std::all_of(name.begin() + prefix.size(), name.end(),
                                                   [](unsigned char c) { return std::isalnum(c); });
                }
            }
            EXPECT_TRUE(listed) << name << " is on no list";
        }
    }

    std::vector<std::string> temporaries() {
        std::vector<std::string> found;
        for (const auto& item : fs::directory_iterator(root_)) {
            const std::string name = item.path().filename();
            if (name.starts_with(".glimra-") && name.find('.', 1) != std::string::npos) found.push_back(name);
        }
        return found;
    }

    // The next start, as the product makes it: once more when it put the old tree back, since
    // the old program then runs in its place.
    void next_start() {
        auto start = settle_kept_tree(tree_);
        ASSERT_TRUE(start) << start.error();
        if (start->restored) {
            auto again = settle_kept_tree(tree_);
            ASSERT_TRUE(again) << again.error();
        }
        EXPECT_EQ(read_text(tree_ / "glimra"), "old");
        EXPECT_TRUE(is_installed_tree(tree_));
    }

    fs::path root_, tree_;
};

TEST_F(UpdateKill, ACrashWhileARecordIsWrittenLeavesNothingForTheNextStartAndInstall) {
    const auto points = points_of("begin", [&] { fresh(); });
    int killed = 0;
    fresh();
    for (const auto& point : points) {
        SCOPED_TRACE("ended before " + point.call + " #" + std::to_string(point.nth));
        if (!step_killed_at("begin", point)) continue;
        ++killed;
        expect_only_listed_names();
        next_start();
        EXPECT_EQ(temporaries(), std::vector<std::string>{}) << "after the next start";
    }
    // The refusal's note is written under a temporary name too.
    for (const auto& point : points_of("refuse", [&] { fresh(); })) {
        SCOPED_TRACE("refusing, ended before " + point.call + " #" + std::to_string(point.nth));
        fresh();
        if (!step_killed_at("refuse", point)) continue;
        ++killed;
        next_start();
        EXPECT_EQ(temporaries(), std::vector<std::string>{}) << "after the next start";
    }
    EXPECT_GE(killed, 10);
    auto install = KeptTreeWatch::begin(tree_, "0.7.3", "0.8.0");
    ASSERT_TRUE(install) << install.error();
    install->abandon();
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

// The installer saw the new program fail: from its decision on, a later start refuses the version.
TEST_F(UpdateKill, NoKillPointForgetsARefusal) {
    const auto points = points_of("refuse", [&] { fresh(); });
    for (const auto& point : points) {
        SCOPED_TRACE("ended before " + point.call + " #" + std::to_string(point.nth));
        fresh();
        if (!step_killed_at("refuse", point)) continue;
        expect_only_listed_names();
        const bool decided = fs::exists(root_ / ".glimra-restoring") || fs::exists(root_ / ".glimra-refused-version");
        next_start();
        if (decided) {
            EXPECT_EQ(refused_version(tree_), "0.8.0");
        } else {
            EXPECT_EQ(refused_version(tree_), std::nullopt) << "refused before anything was seen";
        }
    }
    // Run to its end: refused, and nothing else is left.
    fresh();
    ASSERT_EQ(step("refuse"), 0);
    next_start();
    EXPECT_EQ(refused_version(tree_), "0.8.0");
}

// The installing host went down with the new program before its word: the version is tried once
// more, and refused after a second such try, whichever call of the start's settle was cut.
TEST_F(UpdateKill, AnInterruptedHandOverIsTriedOnceMoreAndRefusedAfterTheSecond) {
    auto first_try = [&] {
        fresh();
        ASSERT_EQ(step("swap"), 0);
    };
    auto second_try = [&] {
        first_try();
        next_start();
        ASSERT_EQ(step("swap"), 0);
    };
    for (int tries : {1, 2}) {
        const auto& prepare = tries == 1 ? std::function<void()>(first_try) : std::function<void()>(second_try);
        const auto points = points_of("settle", prepare);
        for (const auto& point : points) {
            SCOPED_TRACE("try " + std::to_string(tries) + ", the settle ended before " + point.call + " #" +
                         std::to_string(point.nth));
            prepare();
            (void)step_killed_at("settle", point);
            expect_only_listed_names();
            next_start();
            if (tries == 1) {
                EXPECT_EQ(refused_version(tree_), std::nullopt) << "a good release refused after one interrupted try";
            } else {
                EXPECT_EQ(refused_version(tree_), "0.8.0");
            }
        }
    }
}

// A file system without hard links (FAT, say): the record is claimed by a rename that replaces
// nothing; one with neither says why.
TEST_F(UpdateKill, ARecordIsMadeWhereTheFileSystemHasNoHardLinks) {
    const fs::path said = root_.string() + ".said";
    struct Case {
        const char* name;
        std::string inject;
        bool made;
    };
    for (const auto& c : std::vector<Case>{
             {"no hard links", "-e inject=link,linkat:error=EPERM", true},
             {"neither hard links nor such renames", "-e inject=link,linkat:error=EPERM -e inject=renameat2:error=EINVAL", false}}) {
        SCOPED_TRACE(c.name);
        fresh();
        const std::string command = std::string(STRACE_PROGRAM) + " -qq -o /dev/null " + c.inject + " " + STEP_HELPER +
                                    " begin " + tree_.string() + " 2>" + said.string();
        const int status = std::system(command.c_str());
        const std::string text = read_text(said);
        fs::remove(said);
        EXPECT_EQ(WIFEXITED(status) && WEXITSTATUS(status) == 0, c.made) << text;
        EXPECT_EQ(read_text(root_ / ".glimra-pending"), c.made ? "0.7.3\n0.8.0\n1\n" : "");
        if (!c.made) {
            EXPECT_NE(text.find("the file system makes neither hard links nor renames that replace nothing"), std::string::npos)
                << text;
        }
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace shell
