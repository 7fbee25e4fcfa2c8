#pragma once
// Packages signed by Debian's minisign program with the development key, in a fresh folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/updater.h"
#include "scratch_folder.h"

namespace shell::testing {

inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

class SignedFiles {
public:
    SignedFiles() {
        char pattern[] = "/tmp/glimra-sign-XXXXXX";
        root_ = ::mkdtemp(pattern);
    }
    ~SignedFiles() { glimra::testing::remove_scratch_folder(root_); }

    // The signature file minisign writes for `content`; `legacy` signs the data itself.
    std::string sign(const std::string& content, bool legacy = false, const std::string& trusted = "") {
        const auto file = root_ / ("package-" + std::to_string(count_++));
        write_bytes(file, content);
        std::string command = std::string(MINISIGN_PROGRAM) + " -S -q -s '" + DEV_SECRET_KEY + "' -m '" + file.string() + "'";
        if (legacy) command += " -l";
        if (!trusted.empty()) command += " -t '" + trusted + "'";
        command += " </dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return read_text(file.string() + ".minisig");
    }
    // minisign's own verdict on a signature file, as the oracle.
    bool minisign_accepts(const std::string& content, const std::string& signature) {
        const auto file = root_ / ("check-" + std::to_string(count_++));
        write_bytes(file, content);
        write_bytes(file.string() + ".minisig", signature);
        std::string command = std::string(MINISIGN_PROGRAM) + " -V -q -p '" + DEV_PUBLIC_KEY + "' -m '" + file.string() +
                              "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    int count_ = 0;
};

// The setting form of a public-key file: base64 of the whole file.
std::string key_setting(const std::string& public_key_file);

// An updater that trusts the development key, running 0.7.3 from `tree`.
inline std::expected<Updater, std::string> dev_key_updater(const std::filesystem::path& tree) {
    UpdaterOptions options;
    options.settings.endpoints = {"https://launcher.glimra.test/latest.json"};
    options.settings.pubkey = key_setting(DEV_PUBLIC_KEY);
    options.running_version = "0.7.3";
    options.installed_tree = tree.string();
    return Updater::build(options);
}

}  // namespace shell::testing
