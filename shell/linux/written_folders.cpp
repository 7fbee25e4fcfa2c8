#include "shell/platform/written_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "shell/platform/program_file.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

using Path = std::optional<fs::path>;

// The launcher's own rule: a variable counts only when it holds an absolute path.
Path absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// GLib's rule (g_get_user_*_dir) and that of most libraries: any value that is not empty,
// a relative one taken from the working folder.
Path set_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    std::error_code error;
    fs::path path = fs::absolute(value, error);
    if (error) return std::nullopt;
    return path;
}

Path home() { return set_variable("HOME"); }

Path either(Path first, Path second) { return first ? first : second; }

Path under(const Path& base, const fs::path& rest) {
    if (!base) return std::nullopt;
    return rest.empty() ? *base : *base / rest;
}

// The XDG base folders as the launcher reads them.
Path our_config() { return either(absolute_variable("XDG_CONFIG_HOME"), under(absolute_variable("HOME"), ".config")); }
Path our_data() { return either(absolute_variable("XDG_DATA_HOME"), under(absolute_variable("HOME"), ".local/share")); }

// The same as GLib, the web engine, GStreamer, dconf, fontconfig and PulseAudio read them.
Path glib_config() { return either(set_variable("XDG_CONFIG_HOME"), under(home(), ".config")); }
Path glib_data() { return either(set_variable("XDG_DATA_HOME"), under(home(), ".local/share")); }
Path glib_cache() { return either(set_variable("XDG_CACHE_HOME"), under(home(), ".cache")); }
// Without a runtime folder, GLib hands out the cache folder instead.
Path glib_runtime() { return either(set_variable("XDG_RUNTIME_DIR"), glib_cache()); }

// The home of the user the process runs as, from the user database (not $HOME).
Path own_database_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
    return fs::path(found->pw_dir);
}

Path folder_of_file_in(const char* name) {
    const Path file = set_variable(name);
    return file ? Path(file->parent_path()) : std::nullopt;
}

struct Row {
    std::string_view writer;
    std::string_view place;
    FolderCheck check;
    Path (*resolve)(const fs::path& identifier);
};

// Every folder written. A library added, or a new folder of the launcher's own, gets its
// row here; the end-to-end test of a root run compares what a real run made against it.
constexpr Row kRows[] = {
    {"the launcher's data (settings.json, session.json)", "$XDG_CONFIG_HOME/<id>, else ~/.config/<id>",
     FolderCheck::Start, [](const fs::path& id) { return under(our_config(), id); }},
    {"the token key (token.key)", "$XDG_DATA_HOME/<id>, else ~/.local/share/<id>", FolderCheck::Start,
     [](const fs::path& id) { return under(our_data(), id); }},
    {"the web engine's data", "$XDG_DATA_HOME/<id>/webkit, else ~/.local/share/<id>/webkit", FolderCheck::Start,
     [](const fs::path& id) { return under(glib_data(), id / "webkit"); }},
    {"the web engine's cache", "$XDG_CACHE_HOME/<id>/webkit, else ~/.cache/<id>/webkit", FolderCheck::Start,
     [](const fs::path& id) { return under(glib_cache(), id / "webkit"); }},
    {"the single-instance guard", "$XDG_RUNTIME_DIR", FolderCheck::Start,
     [](const fs::path&) { return absolute_variable("XDG_RUNTIME_DIR"); }},
    // Named after the user it serves, and taken only when it is theirs and closed to others.
    {"the single-instance guard without a runtime folder", "/tmp/<id>-<uid>", FolderCheck::WhereUsed,
     [](const fs::path& id) {
         return Path(fs::path("/tmp") / (id.string() + "-" + std::to_string(::geteuid())));
     }},
    {"the single-instance guard without a runtime folder or /tmp", "~/.cache/<id>-runtime", FolderCheck::WhereUsed,
     [](const fs::path& id) { return under(absolute_variable("HOME"), fs::path(".cache") / (id.string() + "-runtime")); }},
    {"GStreamer's plug-in registry", "the folder of $GST_REGISTRY_1_0 or $GST_REGISTRY, else $XDG_CACHE_HOME/gstreamer-1.0",
     FolderCheck::Start,
     [](const fs::path&) {
         return either(folder_of_file_in("GST_REGISTRY_1_0"),
                       either(folder_of_file_in("GST_REGISTRY"), under(glib_cache(), "gstreamer-1.0")));
     }},
    {"dconf's shared memory", "$XDG_RUNTIME_DIR/dconf, else $XDG_CACHE_HOME/dconf", FolderCheck::Start,
     [](const fs::path&) { return under(glib_runtime(), "dconf"); }},
    // The bus launcher puts its socket in /tmp when there is no runtime folder.
    {"the accessibility bus (at-spi)", "$XDG_RUNTIME_DIR/at-spi", FolderCheck::Start,
     [](const fs::path&) { return under(set_variable("XDG_RUNTIME_DIR"), "at-spi"); }},
    {"fontconfig's cache", "$XDG_CACHE_HOME/fontconfig, else ~/.cache/fontconfig", FolderCheck::Start,
     [](const fs::path&) { return under(glib_cache(), "fontconfig"); }},
    // Mesa falls back on the home of the user database, which is the running user's own.
    {"Mesa's shader cache", "$MESA_SHADER_CACHE_DIR, else $XDG_CACHE_HOME/mesa_shader_cache", FolderCheck::Start,
     [](const fs::path&) {
         return either(set_variable("MESA_SHADER_CACHE_DIR"),
                       either(set_variable("MESA_GLSL_CACHE_DIR"), under(set_variable("XDG_CACHE_HOME"), "mesa_shader_cache")));
     }},
    {"Mesa's shader cache without $XDG_CACHE_HOME", "the running user's own home/.cache/mesa_shader_cache",
     FolderCheck::WhereUsed, [](const fs::path&) { return under(own_database_home(), ".cache/mesa_shader_cache"); }},
    {"GTK's list of recently used files (a file chooser)", "$XDG_DATA_HOME, else ~/.local/share", FolderCheck::Start,
     [](const fs::path&) { return glib_data(); }},
    {"PulseAudio's cookie", "$XDG_CONFIG_HOME/pulse, else ~/.config/pulse", FolderCheck::Start,
     [](const fs::path&) { return under(glib_config(), "pulse"); }},
    {"PulseAudio's runtime folder", "$XDG_RUNTIME_DIR/pulse", FolderCheck::Start,
     [](const fs::path&) { return under(set_variable("XDG_RUNTIME_DIR"), "pulse"); }},
    // A display without a session bus: the bus that GLib then starts notes its address here.
    {"the session bus started for a display (dbus-launch)", "~/.dbus, when $DBUS_SESSION_BUS_ADDRESS is not set",
     FolderCheck::Start,
     [](const fs::path&) { return set_variable("DBUS_SESSION_BUS_ADDRESS") ? Path() : under(home(), ".dbus"); }},
    // The updater replaces only a tree of the process's own user.
    {"updates of the installed tree", "the folder the program's tree lies in", FolderCheck::WhereUsed,
     [](const fs::path&) { return Path(fs::path(program_folder()).parent_path()); }},
};

}  // namespace

std::vector<WrittenFolder> written_folders(std::string_view identifier) {
    const fs::path id(identifier);
    std::vector<WrittenFolder> folders;
    for (const Row& row : kRows) folders.push_back({row.writer, row.place, row.check, row.resolve(id)});
    return folders;
}

}  // namespace shell
