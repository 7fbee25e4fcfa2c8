// make_update_package: a signed update package and its manifest from an installed tree.
//   make_update_package --tree DIR --secret-key FILE --url URL --out DIR [--version V] [--platform P]
// Writes DIR/<name>.tar.gz, DIR/<name>.tar.gz.minisig and DIR/latest.json, where <name> is
// glimra-<version>-<platform>. The version is the one the tree's program reports in its tree
// check; a --version that differs is refused. --url is the address the package will be served
// from. A password-protected key reads its password from the first line of standard input.
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "minisign_signature.h"
#include "package_writer.h"
#include "secret_key.h"
#include "semver.h"
#include "shell/platform/program_check.h"
#include "tool_flags.h"
#include "shell/json.h"
#include "shell/url.h"
#include "update_manifest.h"

namespace fs = std::filesystem;
using namespace glimra::tools;

namespace {

[[noreturn]] void fail(const std::string& message) { fail_tool("make_update_package", message); }

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot read " + file.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    if (!out.flush()) fail("cannot write " + file.string());
}

}  // namespace

int main(int argc, char** argv) {
    auto flags = parse_flags("make_update_package", argc, argv,
                             "make_update_package --tree DIR --secret-key FILE --url URL --out DIR [--version V] [--platform P]",
                             {"tree", "secret-key", "url", "out"});
    if (sodium_init() < 0) fail("libsodium could not start");
    const std::string platform = flags.contains("platform") ? flags["platform"] : shell::current_update_platform();
    auto url = shell::parse_url(flags["url"]);
    if (!url || url->scheme != "https" || url->host.empty()) fail(flags["url"] + " is not an https address");
    const fs::path tree = flags["tree"];
    if (!fs::is_directory(tree)) fail(tree.string() + " is not a folder");
    // Signed as anything else, the package would be refused by every install, or loop.
    auto carried = shell::run_tree_check(tree / "glimra");
    if (!carried) fail("the tree's program does not pass its check: " + carried.error());
    const std::string version = *carried;
    if (flags.contains("version") && flags["version"] != version)
        fail("the tree's program is version " + version + ", not " + flags["version"]);
    if (!shell::parse_semver(version)) fail(version + " is not a semantic version");
    const std::string key_text = read_file(flags["secret-key"]);
    std::string password;
    if (secret_key_is_encrypted(key_text)) std::getline(std::cin, password);
    auto key = read_secret_key(key_text, password);
    sodium_memzero(password.data(), password.size());
    if (!key) fail(key.error());

    auto package = pack_tree(tree);
    if (!package) fail(package.error());
    const std::string name = "glimra-" + version + "-" + platform + ".tar.gz";
    const std::string signature = sign_package(*package, *key, "version:" + version + "\tfile:" + name + "\thashed");

    // The signature must pass the same check the updater makes.
    shell::MinisignPublicKey public_key;
    public_key.key_id = key->key_id;
    std::copy(key->secret_key.begin() + 32, key->secret_key.end(), public_key.public_key.begin());
    if (auto verified = shell::verify_minisign(*package, signature, public_key); !verified)
        fail("the new signature does not verify: " + verified.error());

    shell::Json manifest = {{"version", version},
                            {"platforms", {{platform, {{"url", url->serialization}, {"signature", signature}}}}}};
    const fs::path out = flags["out"];
    fs::create_directories(out);
    write_file(out / name, std::string(package->begin(), package->end()));
    write_file(out / (name + ".minisig"), signature);
    write_file(out / "latest.json", manifest.dump(2) + "\n");
    std::printf("%s\n", (out / name).c_str());
    return 0;
}
