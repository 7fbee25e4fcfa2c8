#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "single_instance_paths.h"
#include "single_instance_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace shell::single_instance_detail;

class RuntimeFolderChoice : public ::testing::Test {
protected:
    void SetUp() override { root_ = si_test::make_temp_folder(); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string folder(const std::string& name, mode_t mode) {
        auto path = root_ + "/" + name;
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }
    std::string fallback() const { return root_ + "/com.glimra.test-" + std::to_string(::geteuid()); }
    std::expected<std::string, std::string> resolve(const char* xdg) {
        return resolve_runtime_folder(xdg, root_, "com.glimra.test", ::geteuid());
    }
    std::string root_;
};

TEST_F(RuntimeFolderChoice, UsesAPrivateXdgRuntimeDirElseAFolderOfItsOwn) {
    auto private_xdg = folder("xdg", 0700);
    auto open_xdg = folder("open", 0750);
    auto long_xdg = root_ + "/" + std::string(100, 'l');
    ASSERT_EQ(::mkdir(long_xdg.c_str(), 0700), 0);

    struct Case {
        const char* name;
        const char* xdg;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"private runtime dir", private_xdg.c_str(), private_xdg},
        {"unset", nullptr, fallback()},
        {"empty", "", fallback()},
        {"relative", "xdg", fallback()},
        {"missing", "/nonexistent/run/user", fallback()},
        {"open to the group", open_xdg.c_str(), fallback()},
        {"too long for a socket address", long_xdg.c_str(), fallback()},
    };
    for (const auto& c : cases) {
        auto chosen = resolve(c.xdg);
        ASSERT_TRUE(chosen) << c.name << ": " << chosen.error();
        EXPECT_EQ(*chosen, c.expected) << c.name;
    }
}

TEST_F(RuntimeFolderChoice, CreatesTheFallbackFolderWithMode0700WhateverTheUmask) {
    auto old_mask = ::umask(0277);
    auto chosen = resolve(nullptr);
    ::umask(old_mask);
    ASSERT_TRUE(chosen) << chosen.error();
    struct stat info {};
    ASSERT_EQ(::lstat(fallback().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST_F(RuntimeFolderChoice, RefusesAnExistingFallbackThatIsNotPrivate) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool needs_root;
    };
    auto private_target = folder("target", 0700);
    const std::vector<Case> cases = {
        {"open to others", [](const std::string& p) { ::mkdir(p.c_str(), 0700); ::chmod(p.c_str(), 0755); }, false},
        {"closed to its owner", [](const std::string& p) { ::mkdir(p.c_str(), 0700); ::chmod(p.c_str(), 0500); }, false},
        {"a symbolic link", [&](const std::string& p) { fs::create_directory_symlink(private_target, p); }, false},
        {"a plain file", [](const std::string& p) { std::fclose(std::fopen(p.c_str(), "w")); }, false},
        {"another user's", [](const std::string& p) { ::mkdir(p.c_str(), 0700); (void)::chown(p.c_str(), 65534, 65534); }, true},
    };
    for (const auto& c : cases) {
        if (c.needs_root && ::geteuid() != 0) continue;
        c.make(fallback());
        EXPECT_FALSE(resolve(nullptr)) << c.name;
        std::error_code ignored;
        fs::remove_all(fallback(), ignored);
    }
}

TEST(SingleInstanceIdentifier, MustBeAPlainFileName) {
    for (const char* good : {"com.glimra.launcher", "a", "A-b_c.9"}) EXPECT_TRUE(check_identifier(good)) << good;
    for (const char* bad : {"", ".", "..", ".hidden", "a/b", "../x", "a b", "caf\xC3\xA9"})
        EXPECT_FALSE(check_identifier(bad)) << bad;
}

}  // namespace
