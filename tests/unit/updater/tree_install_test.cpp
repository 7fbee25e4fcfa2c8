/*
 * Tests install_package_tree, which unpacks a gzip-compressed tar into a staging folder beside an
 * installed tree and swaps it in place of that tree. Packages come from three sources: make_tar
 * builds them in memory with libarchive, sparse_map_tar writes tar blocks by hand for a sparse map
 * libarchive cannot write, and one test runs the system tar. The TreeInstall fixture gives each
 * test a fresh prefix holding an old tree marked as installed, plus an outside folder. Each
 * refusing case checks that the outside folder stays empty and that the tree and its parent hold
 * exactly what they held before. Injected exchange, rename and program-check functions drive the
 * failure and rollback paths.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/platform/tree_install.h"
#include "scratch_folder.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// One archive member to write. A non-empty hardlink takes precedence over type, and only regular
// and sparse entries carry content.
struct Entry {
    std::string name;
    mode_t type = AE_IFREG;
    std::string content;
    std::string link;      // a symbolic link's target
    std::string hardlink;  // a hard link's target
    mode_t perm = 0644;
    std::int64_t sparse_size = 0;  // non-zero: a sparse file this large, `content` its one data run
    std::int64_t sparse_at = 0;    // where that run starts, within the first MiB
};

// A gzip-compressed tar, written with libarchive the way a crafted package would be.
std::vector<std::uint8_t> make_tar(const std::vector<Entry>& entries) {
    // The archive is written into a fixed 1 MiB buffer. Only a sparse file's data run is stored,
    // so even a terabyte-sized sparse entry fits.
    std::vector<std::uint8_t> out(1 << 20);
    size_t used = 0;
    archive* writer = archive_write_new();
    // The restricted pax format writes plain ustar headers and adds pax extended headers only
    // where an entry needs them, such as a sparse map.
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    // archive_write_open_memory keeps used up to date with the number of bytes written so far.
    EXPECT_EQ(archive_write_open_memory(writer, out.data(), out.size(), &used), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, e.perm);
        // A hard link is written as a regular-file header that names its target. It gets no size
        // and no data.
        if (!e.hardlink.empty()) {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.hardlink.c_str());
        } else {
            archive_entry_set_filetype(entry, e.type);
            if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
            if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
            if (e.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
            // For a sparse entry, the declared size replaces the content size, and the map holds
            // one run of content.size() bytes starting at sparse_at.
            if (e.sparse_size) {
                archive_entry_set_size(entry, e.sparse_size);
                archive_entry_sparse_add_entry(entry, e.sparse_at, static_cast<la_int64_t>(e.content.size()));
            }
        }
        EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << e.name;
        if (e.sparse_size) {
            // The writer takes a sparse file from its start and drops what falls in its holes.
            const std::string whole = std::string(static_cast<std::size_t>(e.sparse_at), '\0') + e.content;
            archive_write_data(writer, whole.data(), whole.size());
        } else if (e.type == AE_IFREG && e.hardlink.empty() && !e.content.empty()) {
            archive_write_data(writer, e.content.data(), e.content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    // used now holds the compressed length, and the buffer is cut down to it.
    out.resize(used);
    return out;
}

// Bytes in a gzip stream of their own, as they stand.
std::vector<std::uint8_t> gzip(const std::string& bytes) {
    // The extra 4096 bytes leave room for gzip framing even when the data does not compress.
    std::vector<std::uint8_t> out(bytes.size() + 4096);
    size_t used = 0;
    archive* writer = archive_write_new();
    // The raw format writes one entry's data with no tar headers, so the result is just the gzip
    // stream of the given bytes.
    archive_write_set_format_raw(writer);
    archive_write_add_filter_gzip(writer);
    EXPECT_EQ(archive_write_open_memory(writer, out.data(), out.size(), &used), ARCHIVE_OK);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
    archive_write_data(writer, bytes.data(), bytes.size());
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    out.resize(used);
    return out;
}

// Builds one 512-byte ustar header. The name goes in the first 100 bytes; mode, uid, gid, size and
// mtime are zero-padded octal text; then come the type flag and the "ustar" magic with version
// "00". The checksum is the sum of all bytes with its own 8-byte field taken as spaces. It is
// written as six octal digits, then the NUL from snprintf, then one remaining space.
std::string tar_block(const std::string& name, char type, std::size_t size) {
    std::string block(512, '\0');
    // copy takes at most 99 characters, so the 100-byte name field always ends in a NUL.
    name.copy(block.data(), 99);
    std::snprintf(&block[100], 8, "%07o", 0755u);
    std::snprintf(&block[108], 8, "%07o", 0u);
    std::snprintf(&block[116], 8, "%07o", 0u);
    // The size is written as 11 octal digits, with the NUL from snprintf in the twelfth byte; for
    // example, a size of 4 becomes 00000000004.
    std::snprintf(&block[124], 12, "%011zo", size);
    std::snprintf(&block[136], 12, "%011o", 0u);
    block[156] = type;
    std::string("ustar\0" "00", 8).copy(&block[257], 8);
    block.replace(148, 8, 8, ' ');
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    std::snprintf(&block[148], 8, "%06o", sum);
    return block;
}

// Rounds the data up to a whole number of 512-byte blocks with zeros. For example, 10 bytes become
// 512 and 512 bytes stay 512.
std::string padded(std::string data) {
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
}

// A pax tar whose one file `name` declares `declared` bytes while its sparse map (the old
// `GNU.sparse.map` form, which libarchive's writer never makes) puts `data` at `at`.
std::vector<std::uint8_t> sparse_map_tar(const std::string& name, std::int64_t declared, std::int64_t at,
                                         const std::string& data) {
    // A pax record begins with its own total length in decimal, and that length counts its own
    // digits. The loop raises the guess until it fits: for a 30-byte body, the guess 31 gives 2 +
    // 30 = 32, so it moves to 32, where 2 + 30 = 32 matches.
    auto record = [](const std::string& key, const std::string& value) {
        const std::string body = " " + key + "=" + value + "\n";
        std::size_t length = body.size() + 1;
        while (std::to_string(length).size() + body.size() != length) ++length;
        return std::to_string(length) + body;
    };
    // GNU.sparse.size declares the file's full size, and GNU.sparse.map gives one run as
    // offset,length. The tar member itself stores only the run's data.
    const std::string pax = record("GNU.sparse.size", std::to_string(declared)) +
                            record("GNU.sparse.map", std::to_string(at) + "," + std::to_string(data.size())) +
                            record("GNU.sparse.name", name);
    // The 'x' header carries the pax records for the member that follows it. The two zero blocks
    // at the end close the archive.
    return gzip(tar_block("PaxHeaders/" + name, 'x', pax.size()) + padded(pax) + tar_block(name, '0', data.size()) +
                padded(data) + std::string(1024, '\0'));
}

// Reads a whole file as bytes. A file that cannot be opened gives an empty string.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A prefix with an installed tree lib/glimra, and a folder beside it that nothing may touch.
class TreeInstall : public ::testing::Test {
protected:
    // Each test gets its own mkdtemp folder. The tree holds the program, an extension and the
    // installed-tree mark, and install_package_tree replaces a folder only when that mark is
    // present, as the build-tree case shows.
    void SetUp() override {
        char pattern[] = "/tmp/glimra-tree-XXXXXX";
        root_ = ::mkdtemp(pattern);
        tree_ = root_ / "prefix/lib/glimra";
        outside_ = root_ / "outside";
        fs::create_directories(tree_ / "webext");
        fs::create_directories(outside_);
        std::ofstream(tree_ / "glimra") << "old program";
        fs::permissions(tree_ / "glimra", fs::perms::owner_all);
        std::ofstream(tree_ / "webext/libshell_webext.so") << "old extension";
        std::ofstream(tree_ / kInstalledTreeMark) << "installed";
    }
    void TearDown() override {
        std::error_code ignored;  // a test may have taken the folder away
        // Gives prefix/lib full owner rights again before the folder is removed. The error_code
        // keeps a missing folder from throwing.
        fs::permissions(root_ / "prefix/lib", fs::perms::owner_all, fs::perm_options::replace, ignored);
        glimra::testing::remove_scratch_folder(root_);
    }
    // The files of a folder, as relative names.
    static std::vector<std::string> listing(const fs::path& folder) {
        // recursive_directory_iterator does not follow links to folders by default, so a link
        // shows as a single name. The sort makes comparisons independent of directory order.
        std::vector<std::string> names;
        for (const auto& item : fs::recursive_directory_iterator(folder))
            names.push_back(item.path().lexically_relative(folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Runs after every refusal. Contents, names and the names in the parent folder must all match
    // the SetUp state exactly, so any leftover staging folder, backup or written file fails the
    // check.
    void expect_old_tree_intact() {
        EXPECT_EQ(read_text(tree_ / "glimra"), "old program");
        EXPECT_EQ(read_text(tree_ / "webext/libshell_webext.so"), "old extension");
        EXPECT_EQ(listing(tree_),
                  (std::vector<std::string>{"glimra", "installed-tree", "webext", "webext/libshell_webext.so"}));
        // No staging or old folder is left beside the tree.
        EXPECT_EQ(listing(root_ / "prefix/lib"),
                  (std::vector<std::string>{"glimra", "glimra/glimra", "glimra/installed-tree", "glimra/webext",
                                            "glimra/webext/libshell_webext.so"}));
    }
    // A valid package: the program "glimra" with execute rights, a folder, two more files and a
    // relative symlink. The version is written into the program's text so a test can tell which
    // install is in place.
    std::vector<Entry> good_tree(const std::string& version) {
        return {{"webext", AE_IFDIR, "", "", "", 0755},
                {"glimra", AE_IFREG, "new program " + version, "", "", 0755},
                {"webext/libshell_webext.so", AE_IFREG, "new extension"},
                {"libglimra-gtk-backend.so", AE_IFREG, "new module"},
                {"glimra-link", AE_IFLNK, "", "webext/libshell_webext.so"}};
    }

    fs::path root_, tree_, outside_;
};

TEST_F(TreeInstall, SwapsInTheNewTreeAndRemovesTheOld) {
    auto installed = install_package_tree(make_tar(good_tree("0.8.0")), tree_, "glimra");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_text(tree_ / "glimra"), "new program 0.8.0");
    // Reading through glimra-link yields the extension's text, so the link was installed with its
    // relative target.
    EXPECT_EQ(read_text(tree_ / "glimra-link"), "new extension");
    EXPECT_EQ(fs::status(tree_ / "glimra").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // Seven entries: the tree folder plus its six items, which are the five packaged ones and the
    // mark. Any folder left beside the tree raises the count.
    EXPECT_EQ(listing(root_ / "prefix/lib").size(), 7u) << "the old tree or the staging folder is left";
}

TEST_F(TreeInstall, ACraftedPackageWritesNothingOutsideAndLeavesTheTreeIntact) {
    // An absolute path into the outside folder, used both as a member name and as a link or
    // hard-link target.
    const std::string absolute = (outside_ / "x").string();
    const Entry program{"glimra", AE_IFREG, "p", "", "", 0755};
    struct Case { const char* name; std::vector<Entry> entries; const char* error; };
    // In the chains, each link alone stays inside: sub/up is ".." from sub, which is the tree
    // itself. esc then resolves through sub/up to one level above the tree. In the two-link chain,
    // a/upup reaches the tree through a/b/up, and esc climbs one level more.
    const std::vector<Case> cases = {
        {"a .. part", {{"glimra", AE_IFREG, "p", "", "", 0755}, {"../../../outside/x", AE_IFREG, "escaped"}}, "\"..\""},
        {"a .. inside a name", {{"webext/../../x", AE_IFREG, "escaped"}}, "\"..\""},
        {"an absolute name", {{absolute, AE_IFREG, "escaped"}}, "absolute"},
        {"a link to / and a file through it",
         {{"root", AE_IFLNK, "", "/"}, {"root" + absolute, AE_IFREG, "escaped"}}, "leads outside"},
        {"a link leading up and out", {{"up", AE_IFLNK, "", "../../../outside"}, {"up/x", AE_IFREG, "escaped"}},
         "leads outside"},
        // With a program, so that only the chain can keep them out.
        {"a chain of links leading out",
         {program, {"sub", AE_IFDIR}, {"sub/up", AE_IFLNK, "", ".."}, {"esc", AE_IFLNK, "", "sub/up/.."}},
         "through other links"},
        {"the same chain, its last link first",
         {program, {"esc", AE_IFLNK, "", "sub/up/.."}, {"sub", AE_IFDIR}, {"sub/up", AE_IFLNK, "", ".."}},
         "through other links"},
        {"a chain two links long",
         {program, {"a", AE_IFDIR}, {"a/b", AE_IFDIR}, {"a/b/up", AE_IFLNK, "", ".."}, {"a/upup", AE_IFLNK, "", "b/up/.."},
          {"esc", AE_IFLNK, "", "a/upup/.."}},
         "through other links"},
        {"links in a loop", {program, {"x", AE_IFLNK, "", "y"}, {"y", AE_IFLNK, "", "x"}}, "in a loop"},
        {"a file through an inside link", {{"d", AE_IFDIR}, {"in", AE_IFLNK, "", "d"}, {"in/x", AE_IFREG, "through"}},
         "through a link"},
        {"a hard link outside", {{"hard", AE_IFREG, "", "", absolute}}, "hard link"},
        {"a hard link up", {{"hard", AE_IFREG, "", "", "../../../outside/x"}}, "hard link"},
        {"a device node", {{"null", AE_IFCHR}}, "device"},
        {"a pipe", {{"fifo", AE_IFIFO}}, "device, pipe"},
        {"no program", {{"webext/libshell_webext.so", AE_IFREG, "x"}}, "no program file glimra"},
        {"an empty package", {}, "empty"},
    };
    // Something a crafted hard link could reach.
    for (const auto& c : cases) {
        // Every case gets a fresh archive and a full check of the tree, so leftovers from one case
        // would fail that case's own check.
        auto installed = install_package_tree(make_tar(c.entries), tree_, "glimra");
        ASSERT_FALSE(installed) << c.name;
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.name << ": " << installed.error();
        EXPECT_TRUE(fs::is_empty(outside_)) << c.name;
        expect_old_tree_intact();
    }
    // Bytes that are neither gzip nor tar must also be refused without touching the tree.
    auto garbage = std::vector<std::uint8_t>{'n', 'o', 't', ' ', 't', 'a', 'r'};
    EXPECT_FALSE(install_package_tree(garbage, tree_, "glimra"));
    expect_old_tree_intact();
}

TEST_F(TreeInstall, SparseFilesCountTheirDeclaredSizeAndKeepIt) {
    // The refusals rest on declared sizes, not stored data. Each sparse member stores a few bytes,
    // yet one declares a terabyte and two declare 1.5 GiB each, for 3 GiB together.
    constexpr std::int64_t kGiB = std::int64_t(1) << 30;
    const Entry program{"glimra", AE_IFREG, "p", "", "", 0755};
    struct Refused { const char* name; std::vector<std::uint8_t> package; const char* error; };
    const std::vector<Refused> refused = {
        {"a sparse file of a terabyte",
         make_tar({program, {"big", AE_IFREG, "head", "", "", 0644, 1024 * kGiB, 0}}), "too large"},
        {"sparse files too large together",
         make_tar({program, {"a", AE_IFREG, "x", "", "", 0644, 3 * kGiB / 2, 0},
                   {"b", AE_IFREG, "y", "", "", 0644, 3 * kGiB / 2, 0}}),
         "too large"},
        {"a sparse map beyond the declared size", sparse_map_tar("glimra", 10, 1024 * kGiB, "tail"),
         "past its declared size"},
    };
    for (const auto& c : refused) {
        auto installed = install_package_tree(c.package, tree_, "glimra");
        ASSERT_FALSE(installed) << c.name;
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.name << ": " << installed.error();
        expect_old_tree_intact();
    }

    // Within the limit a sparse file unpacks whole: its data where it belongs, holes as zeros,
    // and a hole at its end keeps its length.
    auto entries = good_tree("0.8.0");
    // "middle" declares 1 MiB with "data" at 4096. "hole-at-end" has "head" at 0 and a hole up to
    // 1 MiB that must still count toward its length.
    entries.push_back({"middle", AE_IFREG, "data", "", "", 0644, 1 << 20, 4096});
    entries.push_back({"hole-at-end", AE_IFREG, "head", "", "", 0644, 1 << 20, 0});
    auto installed = install_package_tree(make_tar(entries), tree_, "glimra");
    ASSERT_TRUE(installed) << installed.error();
    // For middle, the file must be 1 MiB long, its first non-zero byte must be at 4096, and
    // nothing but zeros may follow byte 4100. hole-at-end is checked the same way at offset 0.
    for (const auto& [name, at] : std::vector<std::pair<const char*, std::size_t>>{{"middle", 4096}, {"hole-at-end", 0}}) {
        const std::string text = read_text(tree_ / name);
        ASSERT_EQ(text.size(), std::size_t(1) << 20) << name;
        EXPECT_EQ(text.substr(at, 4), name == std::string("middle") ? "data" : "head") << name;
        EXPECT_EQ(text.find_first_not_of('\0', at + 4), std::string::npos) << name;
        EXPECT_EQ(text.find_first_not_of('\0'), at) << name;
    }
}

TEST_F(TreeInstall, LinksThroughLinksInstallWhileTheyStayInside) {
    auto entries = good_tree("0.8.0");
    // sub/up points back to the tree itself, so sub/program reaches the program and extension
    // reaches glimra-link, which is itself a link. Every path ends inside the tree, unlike the
    // refused chains that climb one level higher.
    entries.push_back({"sub", AE_IFDIR});
    entries.push_back({"sub/up", AE_IFLNK, "", ".."});
    entries.push_back({"sub/program", AE_IFLNK, "", "up/glimra"});
    entries.push_back({"extension", AE_IFLNK, "", "sub/up/glimra-link"});  // a link to a link
    auto installed = install_package_tree(make_tar(entries), tree_, "glimra");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_text(tree_ / "sub/program"), "new program 0.8.0");
    EXPECT_EQ(read_text(tree_ / "extension"), "new extension");
}

TEST_F(TreeInstall, APackageOfTheTreesOwnFolderInstalls) {
    // `tar -C tree -czf p .` names every entry below "./", the folder itself as "./".
    const fs::path source = root_ / "source";
    fs::create_directories(source / "webext");
    std::ofstream(source / "glimra") << "program from tar";
    fs::permissions(source / "glimra", fs::perms::owner_all);
    std::ofstream(source / "webext/libshell_webext.so") << "extension from tar";
    const fs::path package = root_ / "package.tar.gz";
    const std::string command = "tar -C '" + source.string() + "' -czf '" + package.string() + "' .";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string bytes = read_text(package);
    // The tar output goes in byte for byte, with its "./" names unchanged.
    auto installed = install_package_tree(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), tree_, "glimra");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_text(tree_ / "glimra"), "program from tar");
    EXPECT_EQ(read_text(tree_ / "webext/libshell_webext.so"), "extension from tar");
    // The folder itself is still refused as anything but a folder.
    auto as_file = install_package_tree(make_tar({{".", AE_IFREG, "x"}, {"glimra", AE_IFREG, "p", "", "", 0755}}), tree_,
                                        "glimra");
    // A "." entry typed as a regular file names the tree root as a file, so it must be refused
    // even though a program is present.
    ASSERT_FALSE(as_file);
    EXPECT_NE(as_file.error().find("names no file"), std::string::npos) << as_file.error();
}

// Each pass lets one step fail. When failing is 0, the exchange itself fails. From 1 upward, the
// exchange is refused and rename call number failing fails, or failing + 1 when a kept folder is
// given; for example, keep with failing 2 fails the third rename.
TEST_F(TreeInstall, PutsTheOldTreeBackWhenTheNewOneCannotMoveIn) {
    // The exchange refused outright, or refused by the file system and then each rename of the
    // fallback failing in turn.
    auto no_exchange = [](const fs::path&, const fs::path&) -> std::expected<void, ExchangeRefusal> {
        // Only the two failing paths produce "disk on fire", so the check on the error text below
        // rules out this refusal surfacing alone.
        return std::unexpected(ExchangeRefusal{true, "no exchange here"});
    };
    auto failing_exchange = [](const fs::path&, const fs::path&) -> std::expected<void, ExchangeRefusal> {
        return std::unexpected(ExchangeRefusal{false, "disk on fire"});
    };
    for (bool keep : {false, true}) {
        for (int failing = 0; failing <= (keep ? 3 : 2); ++failing) {
            SCOPED_TRACE((keep ? "keeping the old tree, " : "dropping the old tree, ") + std::to_string(failing));
            int renames = 0;
            TreeMoves moves;
            // Wrapping both lambdas in ExchangeFn gives the two branches of the conditional one
            // type.
            moves.exchange = failing == 0 ? ExchangeFn(failing_exchange) : ExchangeFn(no_exchange);
            moves.rename = [&](const fs::path& from, const fs::path& to) -> std::expected<void, std::string> {
                // The first rename of a kept install only gives the new tree the kept name.
                if (++renames == failing + (keep ? 1 : 0)) return std::unexpected(std::string("disk on fire"));
                fs::rename(from, to);
                return {};
            };
            // An empty path means no kept copy. Otherwise the kept copy sits beside the tree in
            // prefix/lib.
            const fs::path kept = keep ? root_ / "prefix/lib/.glimra-kept" : fs::path();
            auto installed = install_package_tree(make_tar(good_tree("0.8.0")), tree_, "glimra", moves, {}, kept);
            ASSERT_FALSE(installed);
            EXPECT_NE(installed.error().find("disk on fire"), std::string::npos) << installed.error();
            expect_old_tree_intact();
        }
    }
}

TEST_F(TreeInstall, APrefixTheUserCannotWriteFailsAndChangesNothing) {
    // Run as a user without rights to the prefix (root would write anyway).
    const auto package = make_tar(good_tree("0.8.0"));
    // Opening root_ and prefix to everyone lets the other user reach the tree. prefix/lib gets
    // read and search rights only for group and others, so only its owner can write there.
    fs::permissions(root_, fs::perms::all, fs::perm_options::add);  // reachable for the other user
    fs::permissions(root_ / "prefix", fs::perms::all, fs::perm_options::add);
    fs::permissions(root_ / "prefix/lib", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    // The install runs in a forked child so only the child changes user. _exit ends the child
    // without running the parent's test teardown or static destructors.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only a run as root switches users. Under any other user, the child already lacks write
        // rights to prefix/lib.
        if (::getuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        auto installed = install_package_tree(package, tree_, "glimra");
        ::_exit(installed ? 0 : (installed.error().find("cannot write") != std::string::npos ? 1 : 2));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must exit normally; if it was killed, the test fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "0: installed anyway, 2: another error, 3: no other user";
    expect_old_tree_intact();
}

TEST_F(TreeInstall, AProgramThatFailsItsCheckNeverTakesTheOldOnesPlace) {
    fs::path checked;
    // The check records the path it was given and reads the new program there while the old one is
    // still in the tree. It then refuses with a fixed message that must come back unchanged.
    auto refuse = [&](const fs::path& program) -> std::expected<void, std::string> {
        checked = program;
        EXPECT_EQ(read_text(program), "new program 0.8.0");
        EXPECT_EQ(read_text(tree_ / "glimra"), "old program");  // still in place while the new one is checked
        return std::unexpected(std::string("the program does not start (exit status 127)"));
    };
    auto installed = install_package_tree(make_tar(good_tree("0.8.0")), tree_, "glimra", {}, refuse);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "the program does not start (exit status 127)");
    // The checked program lies one folder below the tree's parent: in a staging folder beside the
    // tree, not in the tree itself.
    EXPECT_EQ(checked.parent_path().parent_path(), tree_.parent_path()) << "checked beside the tree: " << checked;
    expect_old_tree_intact();
}

TEST_F(TreeInstall, OnlyAnInstalledTreeIsReplacedAndTheNewOneStaysInstalled) {
    // The new tree carries the mark whatever the package holds under its name.
    struct Case { const char* name; std::vector<Entry> extra; };
    const std::vector<Case> cases = {
        {"no mark in the package", {}},
        {"a link in the mark's place", {{"installed-tree", AE_IFLNK, "", "glimra"}}},
        {"a folder in the mark's place", {{"installed-tree", AE_IFDIR, "", "", "", 0755}, {"installed-tree/x", AE_IFREG, "x"}}},
    };
    for (const auto& c : cases) {
        auto entries = good_tree("0.8.0");
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        auto installed = install_package_tree(make_tar(entries), tree_, "glimra");
        ASSERT_TRUE(installed) << c.name << ": " << installed.error();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tree_ / kInstalledTreeMark))) << c.name;
        EXPECT_EQ(read_text(tree_ / kInstalledTreeMark), "installed") << c.name;
        EXPECT_EQ(read_text(tree_ / "glimra"), "new program 0.8.0") << c.name;
    }

    // A folder without the mark (a build tree) is left as it is.
    fs::remove(tree_ / kInstalledTreeMark);
    // With the mark removed, the same folder looks like a build tree, and the 0.9.0 install must
    // be refused.
    std::ofstream(tree_ / "cmake_install.cmake") << "build files";
    const auto before = listing(tree_);
    auto installed = install_package_tree(make_tar(good_tree("0.9.0")), tree_, "glimra");
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("is not an installed tree"), std::string::npos) << installed.error();
    EXPECT_EQ(listing(tree_), before);
    EXPECT_EQ(read_text(tree_ / "glimra"), "new program 0.8.0");
    // prefix/lib must hold only the tree folder and its contents, so its count is one more than
    // the tree's listing.
    EXPECT_EQ(listing(root_ / "prefix/lib").size(), before.size() + 1) << "a staging folder is left";
}

TEST_F(TreeInstall, TheNewTreeKeepsTheModeOfTheOldOne) {
    // Each mode is set on the old tree before installing. The new tree must carry the same
    // permission bits.
    for (mode_t mode : {0755, 0750, 0775}) {
        ASSERT_EQ(::chmod(tree_.c_str(), mode), 0);
        auto installed = install_package_tree(make_tar(good_tree("0.8.0")), tree_, "glimra");
        ASSERT_TRUE(installed) << installed.error();
        struct stat info {};
        ASSERT_EQ(::stat(tree_.c_str(), &info), 0);
        // Masking with 07777 keeps only permission, setuid, setgid and sticky bits and drops the
        // file type bits of st_mode.
        EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << "wanted " << mode << ", got " << (info.st_mode & 07777);
    }
}

}  // namespace
}  // namespace shell
