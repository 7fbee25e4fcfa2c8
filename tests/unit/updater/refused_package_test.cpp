// Packages that are signed but cut short or damaged, or signed as another version than the one
// offered, through the updater's real install: each is refused with a clear error, nothing is
// left beside the tree and the old tree stays as it was.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "package_writer.h"
#include "secret_key.h"
#include "shell/platform/program_file.h"
#include "shell/platform/tree_install.h"
#include "shell/updater.h"
#include "signature_fixture.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// kNewProgram prints this version, so packages built from it pass the new tree's check.
constexpr const char* kVersion = "0.8.0";
// A program that passes the new tree's check.
const std::string kNewProgram = std::string("#!/bin/sh\n# new program\necho ") + kVersion + "\n";

// The tar inside a gzip package, so that damage can reach the tar headers past the gzip checks.
std::vector<std::uint8_t> gunzip(const std::vector<std::uint8_t>& package) {
    // Raw format with the gzip filter yields the whole decompressed stream as a single entry.
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_raw(reader.get());
    EXPECT_EQ(archive_read_open_memory(reader.get(), package.data(), package.size()), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    EXPECT_EQ(archive_read_next_header(reader.get(), &entry), ARCHIVE_OK);
    std::vector<std::uint8_t> out;
    std::uint8_t block[4096];
    // archive_read_data returns 0 at the end and a negative value on error; either one stops the
    // loop.
    for (la_ssize_t n; (n = archive_read_data(reader.get(), block, sizeof block)) > 0;) out.insert(out.end(), block, block + n);
    return out;
}

// The tar through another compression; none at all without `add_filter`.
std::vector<std::uint8_t> compressed(const std::vector<std::uint8_t>& tar, int (*add_filter)(archive*)) {
    // The buffer is sized at twice the tar plus 64 KiB so that any filter's output fits, since
    // archive_write_open_memory cannot grow it; used then gives the real length.
    std::vector<std::uint8_t> out(2 * tar.size() + 65536);
    size_t used = 0;
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    // Raw format writes the entry's data as one stream with no archive headers around it, so the
    // output is only the tar through the filter.
    archive_write_set_format_raw(writer.get());
    if (add_filter) EXPECT_EQ(add_filter(writer.get()), ARCHIVE_OK);
    // Without this the writer pads its output to a block size; with 1 the output ends where the
    // data ends.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    EXPECT_EQ(archive_write_open_memory(writer.get(), out.data(), out.size(), &used), ARCHIVE_OK);
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(tar.size()));
    EXPECT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK);
    EXPECT_EQ(archive_write_data(writer.get(), tar.data(), tar.size()), static_cast<la_ssize_t>(tar.size()));
    EXPECT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
    out.resize(used);
    return out;
}

// The source tree has a program, an extension library and a relative symlink to it; outside_ is an
// empty folder that must stay empty after every install.
class RefusedPackage : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path source = files_.root() / "source";
        fs::create_directories(source / "webext");
        std::ofstream(source / program_name()) << kNewProgram;
        fs::permissions(source / program_name(), fs::perms::owner_all);
        std::ofstream(source / "webext/libshell_webext.so") << "new extension";
        // The relative link lets the checks see whether a refused package left a link in the tree.
        fs::create_symlink("webext/libshell_webext.so", source / "extension-link");
        auto packed = glimra::tools::pack_tree(source);
        ASSERT_TRUE(packed) << packed.error();
        package_ = *packed;
        auto key = glimra::tools::read_secret_key(read_text(DEV_SECRET_KEY), "");
        ASSERT_TRUE(key) << key.error();
        key_ = *key;

        tree_ = files_.root() / "prefix/lib/glimra";
        outside_ = files_.root() / "outside";
        fs::create_directories(outside_);
        auto updater = testing::dev_key_updater(tree_);
        ASSERT_TRUE(updater) << updater.error();
        updater_.emplace(std::move(*updater));
        put_old_tree();
    }

    // Resets the tree to the old program and old extension, without the link.
    void put_old_tree() {
        fs::remove_all(tree_);
        fs::create_directories(tree_ / "webext");
        std::ofstream(tree_ / program_name()) << "old program";
        fs::permissions(tree_ / program_name(), fs::perms::owner_all);
        std::ofstream(tree_ / "webext/libshell_webext.so") << "old extension";
        std::ofstream(tree_ / kInstalledTreeMark) << "installed";
    }

    // The bytes signed with the development key as the packaging tool signs, then installed as
    // the update to `offered`; an install is confirmed at once, as its new program would.
    std::expected<void, std::string> install(const std::vector<std::uint8_t>& bytes, const std::string& signed_as = kVersion,
                                             const std::string& offered = kVersion) {
        // signed_as goes into the signature comment while offered is the version the update
        // claims, so a test can make the two differ.
        const std::string comment = "version:" + signed_as + "\tfile:glimra-" + signed_as + ".tar.gz\thashed";
        AvailableUpdate update{offered, "https://launcher.glimra.test/p.tar.gz",
                               glimra::tools::sign_package(bytes, key_, comment)};
        auto installed = updater_->install(DownloadedPackage{update, bytes});
        if (!installed) return std::unexpected(installed.error());
        // Confirming and finishing at once means a successful install leaves only the new tree
        // beside nothing else.
        EXPECT_TRUE(confirm_kept_tree(tree_));
        installed->finish();
        return {};
    }

    // A refused package changed nothing; an accepted one (a change the formats cannot see) is undone.
    void expect_refused_or_undo(const std::expected<void, std::string>& installed, const std::string& what) {
        // Nothing may be written outside the tree, whatever the package's paths or links say.
        EXPECT_TRUE(fs::is_empty(outside_)) << what;
        std::vector<std::string> beside;
        for (const auto& item : fs::directory_iterator(tree_.parent_path())) beside.push_back(item.path().filename());
        // Only the tree itself may remain in its parent, whether the install failed or was
        // finished.
        EXPECT_EQ(beside, std::vector<std::string>{"glimra"}) << what << ": a staging or old folder is left";
        if (installed) {
            // An accepted package is not checked against the old contents; the old tree is put
            // back for the next run.
            put_old_tree();
            return;
        }
        EXPECT_FALSE(installed.error().empty()) << what;
        EXPECT_EQ(read_text(tree_ / program_name()), "old program") << what;
        EXPECT_EQ(read_text(tree_ / "webext/libshell_webext.so"), "old extension") << what;
        // symlink_status also sees a dangling link, which exists() would follow and miss.
        EXPECT_FALSE(fs::exists(fs::symlink_status(tree_ / "extension-link"))) << what;
    }

    testing::SignedFiles files_;
    std::vector<std::uint8_t> package_;
    glimra::tools::SecretKey key_;
    fs::path tree_, outside_;
    std::optional<Updater> updater_;
};

// Every prefix of the package, from 0 bytes up to one byte short, must be refused and leave the
// old tree as it was; then the whole package must still install.
TEST_F(RefusedPackage, EveryCutLengthIsRefusedWithAClearError) {
    // The loop runs one install per byte, so the package must stay small.
    ASSERT_LT(package_.size(), 4096u) << "a small package keeps this table quick";
    for (std::size_t length = 0; length < package_.size(); ++length) {
        const std::string what = "cut to " + std::to_string(length) + " of " + std::to_string(package_.size()) + " bytes";
        std::vector<std::uint8_t> cut(package_.begin(), package_.begin() + static_cast<std::ptrdiff_t>(length));
        auto installed = install(cut);
        ASSERT_FALSE(installed) << what << " installed";
        expect_refused_or_undo(installed, what);
        // The last 8 bytes of gzip are the CRC-32 and the length; for a 600-byte package, cuts to
        // 592 through 599 bytes must name the damage.
        if (length + 8 >= package_.size()) {  // in the gzip trailer, where libarchive gives no text
            EXPECT_NE(installed.error().find("cut short or damaged"), std::string::npos) << what << ": " << installed.error();
        }
    }
    // The whole package still installs, so the refusals above came from the cuts.
    auto whole = install(package_);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(read_text(tree_ / program_name()), kNewProgram);
}

// Each run changes 1 to 4 random bytes in either the gzip package or the tar inside it. No run may
// crash or leave anything beside the tree, and more than half must be refused, which shows the
// changes reached the checks.
TEST_F(RefusedPackage, RandomByteChangesNeverCrashOrLeaveHalfATree) {
    // Half of the runs change the gzip stream, half the tar inside it (read uncompressed).
    const std::vector<std::uint8_t> tar = gunzip(package_);
    // Changes in the zero blocks past the end marker would go unseen: keep to the archive itself.
    std::size_t tar_end = tar.size();
    while (tar_end > 0 && tar[tar_end - 1] == 0) --tar_end;
    tar_end = std::min(tar.size(), tar_end + 1024);
    // A fixed seed makes every run repeat the same byte changes.
    std::mt19937 random(20261216);
    int refused = 0;
    constexpr int kRuns = 1000;
    for (int run = 0; run < kRuns; ++run) {
        std::vector<std::uint8_t> bytes = run % 2 ? tar : package_;
        const std::size_t span = run % 2 ? tar_end : bytes.size();
        // random() % 4 is 0 to 3, so 1 to 4 changes.
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) bytes[random() % span] = static_cast<std::uint8_t>(random());
        auto installed = install(bytes);
        refused += installed ? 0 : 1;
        expect_refused_or_undo(installed, "run " + std::to_string(run));
        if (HasFailure()) return;
    }
    EXPECT_GT(refused, kRuns / 2) << "the changes hardly reached the unpacking";
}

TEST_F(RefusedPackage, AVersionTheSignatureDoesNotVouchForIsNotInstalled) {
    struct Case { const char* signed_as; const char* offered; const char* error; };
    // The first case's signature vouches for 0.0.2 while 9.9.9 is offered; the other two are
    // signed as offered but are not newer than the running 0.7.3 named in the error.
    for (const auto& c : std::vector<Case>{{"0.0.2", "9.9.9", "signed as version 0.0.2, not as 9.9.9"},
                                           {"0.7.3", "0.7.3", "not newer than the running 0.7.3"},
                                           {"0.7.0", "0.7.0", "not newer than the running 0.7.3"}}) {
        auto installed = install(package_, c.signed_as, c.offered);
        ASSERT_FALSE(installed) << c.signed_as << " offered as " << c.offered;
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
        expect_refused_or_undo(installed, c.signed_as);
    }
}

// Installed, it would restart as the running version and find the same offer again, for ever.
TEST_F(RefusedPackage, AProgramOfAnotherVersionThanTheSignedOneIsNotInstalled) {
    // The program's reported version must equal the signed one exactly; build metadata such as +b1
    // already counts as another version.
    struct Case { const char* name; const char* program; const char* error; };
    const std::vector<Case> cases = {
        {"the running version", "#!/bin/sh\necho 0.7.3\n", "the package's program is version 0.7.3, not 0.8.0 as signed"},
        {"other build metadata", "#!/bin/sh\necho 0.8.0+b1\n", "is version 0.8.0+b1, not 0.8.0"},
        {"no version at all", "#!/bin/sh\nexit 0\n", "does not say which version it is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate folder per case, rebuilt each time, so the fixture's own package_ source
        // stays as it is.
        const fs::path source = files_.root() / "other-source";
        fs::remove_all(source);
        fs::create_directories(source);
        std::ofstream(source / program_name()) << c.program;
        fs::permissions(source / program_name(), fs::perms::owner_all);
        auto packed = glimra::tools::pack_tree(source);
        ASSERT_TRUE(packed) << packed.error();
        auto installed = install(*packed);
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
        expect_refused_or_undo(installed, c.name);
    }
}

// Installs without confirming, as a new program that never confirms would. The record shows that
// it waits and that it left 0.7.3, and refuse then restore must bring back the old files and
// record 0.8.0 as refused.
TEST_F(RefusedPackage, AnInstallKeepsTheOldTreeBesideTheNewOneUntilItIsSettled) {
    const std::string comment = std::string("version:") + kVersion + "\tfile:glimra-" + kVersion + ".tar.gz\thashed";
    AvailableUpdate update{kVersion, "https://launcher.glimra.test/p.tar.gz",
                           glimra::tools::sign_package(package_, key_, comment)};
    auto installed = updater_->install(DownloadedPackage{update, package_});
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_text(tree_ / program_name()), kNewProgram);
    EXPECT_EQ(read_text(kept_tree_folder(tree_) / program_name()), "old program");
    // The new program's start finds the installer waiting for its word.
    auto start = settle_kept_tree(tree_);
    ASSERT_TRUE(start) << start.error();
    EXPECT_TRUE(start->awaiting_confirmation);
    EXPECT_EQ(start->left_version, "0.7.3");
    // No word: the old tree goes back and the version stays refused.
    ASSERT_TRUE(installed->refuse());
    ASSERT_TRUE(installed->restore());
    EXPECT_EQ(read_text(tree_ / program_name()), "old program");
    EXPECT_EQ(read_text(tree_ / "webext/libshell_webext.so"), "old extension");
    EXPECT_EQ(refused_version(tree_), kVersion);
}

// Other compressions, a plain tar and gzip inside gzip must each be refused as not a
// gzip-compressed tar. Streams for formats that need an outside program must not start one, and
// the untouched package must still install.
TEST_F(RefusedPackage, OnlyAGzipCompressedTarIsRead) {
    const std::vector<std::uint8_t> tar = gunzip(package_);
    struct Case { const char* name; int (*add_filter)(archive*); };
    const std::vector<Case> cases = {
        {"a plain tar", nullptr},
        {"xz", archive_write_add_filter_xz},
        {"lzma", archive_write_add_filter_lzma},
        {"bzip2", archive_write_add_filter_bzip2},
        {"zstd", archive_write_add_filter_zstd},
        {"lz4", archive_write_add_filter_lz4},
        {"compress", archive_write_add_filter_compress},
        {"uuencoded", archive_write_add_filter_uuencode},
    };
    for (const auto& c : cases) {
        auto installed = install(compressed(tar, c.add_filter));
        ASSERT_FALSE(installed) << c.name << " installed";
        EXPECT_NE(installed.error().find("not a gzip-compressed tar"), std::string::npos) << c.name << ": " << installed.error();
        expect_refused_or_undo(installed, c.name);
    }
    // Two gzip layers are no package either.
    auto twice = install(compressed(package_, archive_write_add_filter_gzip));
    ASSERT_FALSE(twice) << "gzip in gzip installed";
    EXPECT_NE(twice.error().find("not a gzip-compressed tar"), std::string::npos) << twice.error();
    expect_refused_or_undo(twice, "gzip in gzip");

    // A stream that only an outside program reads never starts one, even with one on the PATH.
    const fs::path programs = files_.root() / "programs";
    const fs::path ran = files_.root() / "ran";
    fs::create_directories(programs);
    for (const char* name : {"lrzip", "lzop", "grzip"}) {
        std::ofstream(programs / name) << "#!/bin/sh\necho " << name << " >> '" << ran.string() << "'\ncat >/dev/null\n";
        fs::permissions(programs / name, fs::perms::owner_all);
    }
    const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (programs.string() + ":" + path).c_str(), 1);
    // Labelled headers followed by 64 filler bytes.
    const std::vector<std::pair<const char*, std::string>> foreign = {
        {"lrzip", std::string("LRZI\0\x06", 6) + std::string(64, '\x01')},
        {"lzop", std::string("\x89LZO\0\r\n\x1a\n", 9) + std::string(64, '\x01')},
        {"grzip", std::string("GRZipII\0\x02\x04:)", 12) + std::string(64, '\x01')},
    };
    for (const auto& [name, bytes] : foreign) {
        auto installed = install(testing::bytes_of(bytes));
        EXPECT_FALSE(installed) << name << " installed";
        expect_refused_or_undo(installed, name);
    }
    ::setenv("PATH", path.c_str(), 1);
    // The file exists only if one of the fake programs was run.
    EXPECT_FALSE(fs::exists(ran)) << "an outside program ran: " << read_text(ran);

    // The package as the packaging tool makes it still installs.
    auto whole = install(package_);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(read_text(tree_ / program_name()), kNewProgram);
}

}  // namespace
}  // namespace shell
