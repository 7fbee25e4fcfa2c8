/*
 * Tests https_get against servers run by a Node script behind a local HTTP proxy. Once per suite,
 * openssl makes two CAs and three server certificates in a scratch folder. The script then starts,
 * prints a JSON line naming the proxy port, and https_proxy and http_proxy are pointed at it. The
 * write end of the script's stdin stays open for the suite's whole life and is closed at teardown
 * before the child is reaped. The tests cover fetching, refusals with their exact error texts, the
 * size cap, the system trust store and the stall limits.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "https_get.h"
#include "shell/json.h"
#include "scratch_folder.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// A trusted CA with certificates for good.glimra.test and store.glimra.test, and another CA
// with one for rogue.glimra.test, made with openssl for this run (EC keys: quick to make); the
// stand-in servers behind a proxy.
class HttpsGet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/glimra-https-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        make_ca("trusted");
        make_ca("other");
        // store uses the trusted CA but a host of its own, which the system-store test relies on.
        make_server("good", "trusted", "good.glimra.test");
        make_server("rogue", "other", "rogue.glimra.test");
        make_server("store", "trusted", "store.glimra.test");
        int to_child[2], from_child[2];
        ASSERT_EQ(::pipe(to_child), 0);
        ASSERT_EQ(::pipe(from_child), 0);
        child_ = ::fork();
        // In the child, the pipe ends become stdin and stdout. If exec fails, it exits with 127.
        if (child_ == 0) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
            ::close(to_child[1]);
            ::close(from_child[0]);
            ::execl(NODE_PROGRAM, NODE_PROGRAM, STAND_IN_SCRIPT, dir_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        // Held open, and closed only in TearDownTestSuite.
        keep_alive_ = to_child[1];
        std::string line;
        // Reads byte by byte up to the first newline or EOF, so nothing after the ready line is
        // taken. A failed exec leaves an empty line.
        char c;
        while (::read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(from_child[0]);
        auto ready = Json::parse(line, nullptr, false);
        // A line that is not a JSON object, such as the empty one, stops the suite and shows the
        // text as read.
        ASSERT_TRUE(ready.is_object()) << "the stand-in did not start: " << line;
        const std::string proxy = "http://127.0.0.1:" + std::to_string(ready["proxy"].get<int>());
        ::setenv("https_proxy", proxy.c_str(), 1);
        ::setenv("http_proxy", proxy.c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::close(keep_alive_);
        // A positive child_ means fork produced a child to reap.
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
        glimra::testing::remove_scratch_folder(dir_);
    }
    // Output is thrown away. Any nonzero exit status fails the assertion and names the command.
    static void run(const std::string& command) { ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command; }
    // P-256 EC keys, written without a passphrase.
    static inline const std::string new_key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    static void make_ca(const std::string& name) {
        // Self-signed, valid for two days, with the CA flag and keyCertSign both marked critical.
        run("openssl req -x509 " + new_key + " -days 2 -subj '/CN=" + name + " test CA' -keyout '" +
            (dir_ / (name + "-ca.key")).string() + "' -out '" + (dir_ / (name + "-ca.pem")).string() +
            "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
    }
    static void make_server(const std::string& name, const std::string& ca, const std::string& host) {
        const std::string base = (dir_ / name).string();
        run("openssl req " + new_key + " -subj '/CN=" + host + "' -keyout '" + base + ".key' -out '" + base + ".csr'");
        // Names the host as a DNS subjectAltName in an extension file that the signing step
        // applies.
        run("printf 'subjectAltName=DNS:" + host + "\\n' > '" + base + ".ext'");
        // Signs the request with the chosen CA's key. -CAcreateserial writes a serial file when
        // none exists yet.
        run("openssl x509 -req -days 2 -in '" + base + ".csr' -CA '" + (dir_ / (ca + "-ca.pem")).string() + "' -CAkey '" +
            (dir_ / (ca + "-ca.key")).string() + "' -CAcreateserial -extfile '" + base + ".ext' -out '" + base + ".pem'");
    }
    // The default cap, 1 << 20, is 1048576, the number the over-cap error texts expect.
    static HttpsGetOptions options(std::size_t max_bytes = 1 << 20, const std::string& accept = "") {
        // Fields in order: the Accept value, the byte cap, and the trusted CA file.
        return {accept, max_bytes, (dir_ / "trusted-ca.pem").string()};
    }

    static inline fs::path dir_;
    static inline pid_t child_ = -1;
    static inline int keep_alive_ = -1;
};

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST_F(HttpsGet, FetchesFromAHostItsCaVouchesFor) {
    auto body = https_get("https://good.glimra.test/small", options());
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(text(*body), R"({"version": "1.0.0"})");
    // The /accept path is expected to answer with the Accept header it received.
    auto accept = https_get("https://good.glimra.test/accept", options(1 << 20, "application/octet-stream"));
    ASSERT_TRUE(accept) << accept.error();
    EXPECT_EQ(text(*accept), "application/octet-stream");
    auto redirected = https_get("https://good.glimra.test/to-https", options());
    ASSERT_TRUE(redirected) << redirected.error();
    EXPECT_EQ(text(*redirected), R"({"version": "1.0.0"})");
    // The bytes as sent: a signature is checked on them, so a content encoding is not undone.
    auto packed = https_get("https://good.glimra.test/gzip", options());
    ASSERT_TRUE(packed) << packed.error();
    // 0x1f 0x8b is the gzip magic, so the body arrives still compressed.
    ASSERT_GE(packed->size(), 2u);
    EXPECT_EQ((*packed)[0], 0x1f);
    EXPECT_EQ((*packed)[1], 0x8b);
}

TEST_F(HttpsGet, RefusesWhatItCannotTrustOrHold) {
    struct Case { const char* name; std::string url; const char* error; };
    const std::vector<Case> cases = {
        {"a plain http address", "http://plain.glimra.test/small", "not supported"},
        {"a redirect to plain http", "https://good.glimra.test/to-http", "not supported"},
        {"a certificate of another CA", "https://rogue.glimra.test/small", "certificate is not signed by an authority"},
        {"a certificate for another host", "https://wrong.glimra.test/small",
         "certificate is not made out to wrong.glimra.test"},
        {"an answer over the cap", "https://good.glimra.test/big", "larger than 1048576 bytes"},
        {"an answer declared over the cap", "https://good.glimra.test/declared-big", "larger than 1048576 bytes"},
        {"an error status", "https://good.glimra.test/nothing-here", "answered 404"},
        {"endless redirects", "https://good.glimra.test/loop", "more than 5 redirects"},
    };
    // Each URL must fail, and its error must contain the expected text. ASSERT_FALSE stops at the
    // first URL that succeeds.
    for (const auto& c : cases) {
        auto body = https_get(c.url, options());
        ASSERT_FALSE(body) << c.name;
        EXPECT_NE(body.error().find(c.error), std::string::npos) << c.name << ": " << body.error();
    }
    // The cap holds to the byte: 3 MiB fits a 3 MiB cap.
    auto exact = https_get("https://good.glimra.test/big", options(3 * 1024 * 1024));
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->size(), 3u * 1024 * 1024);
}

// A host of its own: a TLS session made with the test CA may be resumed later in the process
// without a new check of the certificate.
TEST_F(HttpsGet, TheSystemStoreDoesNotVouchForTheTestCa) {
    HttpsGetOptions system_store = options();
    // An empty ca_file leaves trust to https_get's default, which must not vouch for the test CA.
    system_store.ca_file.clear();
    auto body = https_get("https://store.glimra.test/small", system_store);
    ASSERT_FALSE(body);
    EXPECT_NE(body.error().find("certificate is not signed by an authority"), std::string::npos) << body.error();
}

TEST_F(HttpsGet, GivesUpOnAServerThatStalls) {
    struct Case { const char* name; std::string url; int connect_limit; int stall_limit; const char* error; };
    const std::vector<Case> cases = {
        {"no TLS handshake", "https://mute.glimra.test/small", 1, 60, "no connection within 1 s"},
        {"no answer to the request", "https://good.glimra.test/silent", 30, 1, "less than one byte a second for 1 s"},
        {"one byte, then nothing", "https://good.glimra.test/stall", 30, 2, "less than one byte a second for 2 s"},
    };
    for (const auto& c : cases) {
        HttpsGetOptions limited = options();
        // In each case the limit not under test is generous, so only the intended limit can trip.
        // For example, mute gets 1 s to connect and 60 s of stall.
        limited.connect_limit = std::chrono::seconds(c.connect_limit);
        limited.stall_limit = std::chrono::seconds(c.stall_limit);
        auto body = https_get(c.url, limited);
        ASSERT_FALSE(body) << c.name;
        EXPECT_NE(body.error().find(c.error), std::string::npos) << c.name << ": " << body.error();
    }
}

}  // namespace
}  // namespace shell
