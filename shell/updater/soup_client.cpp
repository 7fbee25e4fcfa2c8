#include "soup_client.h"

#include <optional>
#include <utility>

#include "system_ca_bundle.h"

namespace shell {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// The bytes of the last seconds of a transfer, to tell a slow one from a stalled one.
class PaceWindow {
public:
    explicit PaceWindow(std::size_t seconds) : counts_(seconds ? seconds : 1, 0) {}
    void add(std::size_t bytes) { this_second_ += bytes; }
    // Ends a second; true once a whole window brought fewer bytes than it has seconds.
    bool too_slow_after_second() {
        total_ += this_second_;
        total_ -= counts_[next_];
        counts_[next_] = std::exchange(this_second_, 0);
        next_ = (next_ + 1) % counts_.size();
        ++seconds_;
        return seconds_ >= counts_.size() && total_ < counts_.size();
    }

private:
    std::vector<std::size_t> counts_;
    std::size_t next_ = 0, seconds_ = 0, total_ = 0, this_second_ = 0;
};

std::string certificate_fault(GTlsCertificateFlags errors, const char* host) {
    std::string faults;
    auto add = [&](GTlsCertificateFlags flag, std::string text) {
        if (!(errors & flag)) return;
        faults += (faults.empty() ? "" : ", ") + text;
    };
    add(G_TLS_CERTIFICATE_UNKNOWN_CA, "is not signed by an authority this program trusts");
    add(G_TLS_CERTIFICATE_BAD_IDENTITY, std::string("is not made out to ") + (host ? host : "the host"));
    add(G_TLS_CERTIFICATE_NOT_ACTIVATED, "is not valid yet");
    add(G_TLS_CERTIFICATE_EXPIRED, "has expired");
    add(G_TLS_CERTIFICATE_REVOKED, "has been revoked");
    add(G_TLS_CERTIFICATE_INSECURE, "uses an insecure algorithm");
    if (faults.empty()) faults = "cannot be checked";
    return "the server's certificate " + faults;
}

// One request's state, from the send until libsoup's last call-back for it.
struct Exchange {
    const SoupLibrary& soup;
    const HttpsGetOptions& options;
    SoupSession* session;
    const char* host;
    SoupMessage* message = nullptr;
    GCancellable* cancellable = nullptr;
    GInputStream* body = nullptr;
    HttpAnswer answer;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kChunk);
    bool waiting = false;  // for a call-back of libsoup's
    bool connected = false;
    bool ended = false;    // the body was read to its end
    GTlsCertificateFlags certificate_errors = GTlsCertificateFlags(0);
    std::optional<std::string> failure;
    long long seconds = 0;
    PaceWindow pace{static_cast<std::size_t>(options.stall_limit.count())};

    // The first failure stands; what the cancel makes libsoup report after it is dropped.
    void fail(std::string reason) {
        if (!failure) failure = std::move(reason);
        soup.g_cancellable_cancel(cancellable);
    }
    void fail(GError* error) {
        if (certificate_errors)
            fail(certificate_fault(certificate_errors, host));
        else
            fail(std::string(error ? error->message : "the transfer failed"));
    }
};

gboolean refuse_bad_certificate(SoupMessage*, GTlsCertificate*, GTlsCertificateFlags errors, gpointer data) {
    static_cast<Exchange*>(data)->certificate_errors = errors;
    return FALSE;  // only a certificate that the trusted store vouches for, for this host, is taken
}

void note_network_event(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data) {
    // Sent once the connection, its proxy tunnel and its TLS handshake are all done.
    if (event == G_SOCKET_CLIENT_COMPLETE) static_cast<Exchange*>(data)->connected = true;
}

gboolean check_pace(gpointer data) {
    auto* exchange = static_cast<Exchange*>(data);
    ++exchange->seconds;
    if (!exchange->connected) {
        if (exchange->seconds >= exchange->options.connect_limit.count())
            exchange->fail("no connection within " + std::to_string(exchange->options.connect_limit.count()) + " s");
    } else if (exchange->pace.too_slow_after_second()) {
        exchange->fail("the transfer brought less than one byte a second for " +
                       std::to_string(exchange->options.stall_limit.count()) + " s");
    }
    return G_SOURCE_CONTINUE;
}

std::string too_large(std::size_t max_bytes) {
    return "the answer is larger than " + std::to_string(max_bytes) + " bytes";
}

void read_more(Exchange* exchange);

void on_read(GObject*, GAsyncResult* result, gpointer data) {
    auto* exchange = static_cast<Exchange*>(data);
    exchange->waiting = false;
    GError* error = nullptr;
    const gssize count = exchange->soup.g_input_stream_read_finish(exchange->body, result, &error);
    if (count < 0) {
        exchange->fail(error);
        g_error_free(error);
        return;
    }
    if (exchange->failure) return;
    if (count == 0) {
        exchange->ended = true;
        return;
    }
    auto& body = exchange->answer.body;
    if (body.size() + static_cast<std::size_t>(count) > exchange->options.max_bytes)
        return exchange->fail(too_large(exchange->options.max_bytes));
    body.insert(body.end(), exchange->buffer.begin(), exchange->buffer.begin() + count);
    exchange->pace.add(static_cast<std::size_t>(count));
    read_more(exchange);
}

void read_more(Exchange* exchange) {
    exchange->waiting = true;
    exchange->soup.g_input_stream_read_async(exchange->body, exchange->buffer.data(), exchange->buffer.size(),
                                             G_PRIORITY_DEFAULT, exchange->cancellable, on_read, exchange);
}

void on_sent(GObject*, GAsyncResult* result, gpointer data) {
    auto* exchange = static_cast<Exchange*>(data);
    const SoupLibrary& soup = exchange->soup;
    exchange->waiting = false;
    GError* error = nullptr;
    exchange->body = soup.soup_session_send_finish(exchange->session, result, &error);
    if (!exchange->body) {
        exchange->fail(error);
        if (error) g_error_free(error);
        return;
    }
    if (exchange->failure) return;
    exchange->connected = true;
    HttpAnswer& answer = exchange->answer;
    answer.status = soup.soup_message_get_status(exchange->message);
    const char* reason = soup.soup_message_get_reason_phrase(exchange->message);
    answer.reason = reason ? reason : "";
    SoupMessageHeaders* headers = soup.soup_message_get_response_headers(exchange->message);
    if (const char* location = soup.soup_message_headers_get_one(headers, "Location")) answer.location = location;
    if (answer.status < 200 || answer.status > 299) return;
    if (soup.soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        static_cast<std::uint64_t>(soup.soup_message_headers_get_content_length(headers)) > exchange->options.max_bytes)
        return exchange->fail(too_large(exchange->options.max_bytes));
    read_more(exchange);
}

}  // namespace

std::expected<std::unique_ptr<SoupClient>, std::string> SoupClient::open(const HttpsGetOptions& options) {
    const SoupLibrary* soup = soup_library();
    if (!soup) return std::unexpected(std::string("cannot load libsoup-3.0"));
    std::unique_ptr<SoupClient> client(new SoupClient(*soup, options));
    // A store of the session's own, freed with it; without a bundle file, GIO's default store.
    const std::optional<std::string> trusted_file = options.ca_file.empty() ? system_ca_bundle() : options.ca_file;
    if (trusted_file) {
        GError* error = nullptr;
        GTlsDatabase* trusted = soup->g_tls_file_database_new(trusted_file->c_str(), &error);
        if (!trusted) {
            std::string text = *trusted_file + ": " + (error ? error->message : "cannot read the CA file");
            if (error) g_error_free(error);
            return std::unexpected(text);
        }
        soup->soup_session_set_tls_database(client->session_, trusted);
        // GIO's TLS connections also load the default store while they are made, before the
        // session's own is put in, and GIO then keeps it for the process's life; the session's
        // store, the same certificates, stands in for it while this client lives.
        soup->g_tls_backend_set_default_database(soup->g_tls_backend_get_default(), trusted);
        client->lends_default_store_ = true;
        soup->g_object_unref(trusted);
    }
    return client;
}

SoupClient::SoupClient(const SoupLibrary& soup, const HttpsGetOptions& options)
    : soup_(soup), options_(options), context_(g_main_context_new()) {
    // The session belongs to the context that is the thread's default when it is made.
    g_main_context_push_thread_default(context_);
    session_ = soup_.soup_session_new();
    // The limits are the pace check's; the package's bytes are taken as sent, never decoded.
    soup_.soup_session_set_timeout(session_, 0);
    soup_.soup_session_remove_feature_by_type(session_, soup_.soup_content_decoder_get_type());
}

SoupClient::~SoupClient() {
    soup_.soup_session_abort(session_);
    soup_.g_object_unref(session_);
    // What the abort set off runs now, while its context is still the thread's.
    for (int round = 0; round < 100 && g_main_context_iteration(context_, FALSE); ++round) {
    }
    if (lends_default_store_) soup_.g_tls_backend_set_default_database(soup_.g_tls_backend_get_default(), nullptr);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

std::expected<HttpAnswer, std::string> SoupClient::get(GUri* address) {
    Exchange exchange{soup_, options_, session_, g_uri_get_host(address)};
    exchange.message = soup_.soup_message_new_from_uri("GET", address);
    if (!exchange.message) return std::unexpected(std::string("not an address that can be asked"));
    soup_.soup_message_add_flags(exchange.message, SOUP_MESSAGE_NO_REDIRECT);
    if (!options_.accept.empty())
        soup_.soup_message_headers_replace(soup_.soup_message_get_request_headers(exchange.message), "Accept",
                                           options_.accept.c_str());
    auto connect = [&](const char* signal, GCallback handler) {
        return soup_.g_signal_connect_data(exchange.message, signal, handler, &exchange, nullptr, GConnectFlags(0));
    };
    const gulong certificate_handler = connect("accept-certificate", G_CALLBACK(refuse_bad_certificate));
    const gulong event_handler = connect("network-event", G_CALLBACK(note_network_event));
    exchange.cancellable = soup_.g_cancellable_new();
    GSource* pace = g_timeout_source_new(1000);
    g_source_set_callback(pace, check_pace, &exchange, nullptr);
    g_source_attach(pace, context_);

    exchange.waiting = true;
    soup_.soup_session_send_async(session_, exchange.message, G_PRIORITY_DEFAULT, exchange.cancellable, on_sent,
                                  &exchange);
    while (exchange.waiting) g_main_context_iteration(context_, TRUE);

    g_source_destroy(pace);
    g_source_unref(pace);
    soup_.g_signal_handler_disconnect(exchange.message, certificate_handler);
    soup_.g_signal_handler_disconnect(exchange.message, event_handler);
    // A body left unread is dropped with its connection, not drained from the server.
    if (!exchange.ended) soup_.soup_session_abort(session_);
    if (exchange.body) soup_.g_object_unref(exchange.body);
    soup_.g_object_unref(exchange.message);
    soup_.g_object_unref(exchange.cancellable);
    if (exchange.failure) return std::unexpected(*exchange.failure);
    return std::move(exchange.answer);
}

}  // namespace shell
