#include "shell/platform/user_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "wide_text.h"

namespace shell {
namespace {

bool is_folder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::optional<std::filesystem::path> user_data_root() {
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    std::optional<std::filesystem::path> root;
    if (SUCCEEDED(result) && folder != nullptr && folder[0] != L'\0') root = std::filesystem::path(folder);
    // Freed whether the call succeeded or not.
    ::CoTaskMemFree(folder);
    return root;
}

std::expected<void, std::string> create_user_folder(const std::filesystem::path& folder) {
    const std::filesystem::path target = folder.lexically_normal();
    std::filesystem::path partial = target.root_path();
    DWORD error = ERROR_SUCCESS;
    for (const auto& part : target.relative_path()) {
        if (part.empty()) continue;
        partial /= part;
        // Existing folders are passed by before creating: a folder of the profile that this
        // user may not write to (C:\Users) would answer "access denied".
        if (is_folder(partial)) {
            error = ERROR_SUCCESS;
            continue;
        }
        if (::CreateDirectoryW(partial.c_str(), nullptr) || is_folder(partial)) {
            error = ERROR_SUCCESS;
            continue;
        }
        error = ::GetLastError();
        // A file in the way of a parent: the next step reports the path it cannot find.
        if (error != ERROR_ALREADY_EXISTS) break;
    }
    if (error != ERROR_SUCCESS) return std::unexpected(windows::system_error_text(error));
    return {};
}

}  // namespace shell
