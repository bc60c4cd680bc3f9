/*
 * Answers every request on the page scheme from the two callbacks kept in Handlers. A POST whose
 * URL names a bridge command goes to the bridge endpoint, with lower-cased headers, the caller's
 * origin and a body that is read only on demand. Any other request is served as a file by the page
 * server. Both paths end in finish(), which wraps the bytes in a memory stream and sets the
 * status, the headers, no-store caching and the content type. Bridge answers may arrive on any
 * thread, so each request is kept referenced until its answer has been posted back to the main
 * thread.
 */
#include "platform/gtk/page_scheme.h"

#include <memory>
#include <string>

#include "config/page_origin.h"
#include "platform/gtk/main_thread.h"
#include "text/ascii.h"

namespace terranox_desktop_lib::platform::gtk {
namespace {

// Both callbacks given to register_page_scheme, kept together on the heap as the scheme handler's
// user data until drop_handlers deletes them.
struct Handlers {
  PageServer server;
  BridgeEndpoint bridge;
};

// Bytes asked for per asynchronous body read; a 150 KiB body takes three reads that return data,
// then one that returns zero bytes to mark the end.
constexpr gsize kReadStep = 64 * 1024;

// g_bytes_new copies the bytes, and the stream holds its own reference to them, so dropping ours
// here leaves the data alive until the caller unrefs the stream.
GInputStream* stream_of(std::vector<std::uint8_t> bytes) {
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  return stream;
}

// Answers the request with the given status, headers and body; an empty content type leaves both
// Content-Type settings out.
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            const std::vector<std::pair<std::string, std::string>>& headers, std::vector<std::uint8_t> body) {
  // Taken before the body is moved into the stream.
  const auto length = static_cast<gint64>(body.size());
  GInputStream* stream = stream_of(std::move(body));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  // Set after the caller's headers so it overrides any Cache-Control they carry.
  soup_message_headers_replace(soup_headers, "Cache-Control", "no-store");
  // The header list replaces what was set before it, content type included.
  if (!content_type.empty()) soup_message_headers_replace(soup_headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes ownership
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Our references to the response and the stream are released once the request has been finished
  // with them.
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Looks up the file for the request URL and pulls Content-Type out of its headers, matched
// case-insensitively, so finish can set it separately; if several are present, the last one wins.
// Every other header passes through unchanged.
void serve_file(const Handlers& handlers, WebKitURISchemeRequest* request) {
  PageFile file = handlers.server(webkit_uri_scheme_request_get_uri(request));
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> others;
  for (auto& header : file.headers) {
    if (text::ascii_lower(header.first) == "content-type") {
      content_type = header.second;
    } else {
      others.push_back(header);
    }
  }
  finish(request, file.status, content_type, others, std::move(file.body));
}

// A request body being read, chunk by chunk, on the main thread. Only the
// read in flight holds the stream: with another reference kept, WebKit's
// body stream never reported its end.
struct BodyReading {
  // Bytes gathered so far; done is called once, with either all the bytes or an error.
  std::vector<std::uint8_t> bytes;
  std::function<void(BodyRead)> done;
};

// Completion of one read. It takes back ownership of the reading state, so the state is freed on
// return unless handed on. A null chunk is a failure and gives empty bytes plus one line of text.
// A zero-size chunk marks the end and delivers everything gathered. Any other chunk is appended
// and the next read is started.
void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyReading> reading(static_cast<BodyReading*>(data));
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (chunk == nullptr) {
    std::string text = std::string("cannot read the request body: ") + (error ? error->message : "");
    if (error) g_error_free(error);
    // The error can be null here, which leaves only the fixed prefix as the text.
    reading->done(BodyRead{{}, text::one_line(text)});
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
  if (size == 0) {
    g_bytes_unref(chunk);
    reading->done(BodyRead{std::move(reading->bytes), std::nullopt});
    return;
  }
  reading->bytes.insert(reading->bytes.end(), bytes, bytes + size);
  g_bytes_unref(chunk);
  // release() hands the state to the next completion; without it the unique_ptr would free the
  // state while that read is still pending.
  g_input_stream_read_bytes_async(G_INPUT_STREAM(source), kReadStep, G_PRIORITY_DEFAULT, nullptr, on_body_read,
                                  reading.release());
}

// The request's body, not touched until the bridge asks for it.
BodySource body_source(WebKitURISchemeRequest* request) {
  // The extra reference belongs to the shared_ptr, so the request lives as long as the returned
  // function or any copy of it; the last copy drops the reference.
  g_object_ref(request);
  std::shared_ptr<WebKitURISchemeRequest> held(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  return [held](std::function<void(BodyRead)> done) {
    // The body stream is fetched only when the function is called; no stream means an empty body
    // with no error.
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(held.get());
    if (stream == nullptr) {
      done(BodyRead{});
      return;
    }
    g_input_stream_read_bytes_async(stream, kReadStep, G_PRIORITY_DEFAULT, nullptr, on_body_read,
                                    new BodyReading{{}, std::move(done)});
    // Dropped right after the read starts, which leaves the read in flight as the stream's only
    // holder here.
    g_object_unref(stream);
  };
}

// Builds the bridge request head. Header names are lower-cased, and a later duplicate overwrites
// an earlier one. The Origin header is picked out on the way, and the call origin is then derived
// from the view's current URI together with that header.
void serve_bridge(const Handlers& handlers, WebKitURISchemeRequest* request, std::string command_key) {
  BridgeRequest head;
  head.command_key = std::move(command_key);

  std::optional<std::string> origin_header;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    const char* name = nullptr;
    const char* value = nullptr;
    soup_message_headers_iter_init(&it, headers);
    while (soup_message_headers_iter_next(&it, &name, &value)) {
      std::string key = text::ascii_lower(name);
      if (key == "origin") origin_header = value;
      head.headers[key] = value;
    }
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* view_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  // With no view or no URI the empty string is passed; the tests show an empty view with no Origin
  // header gives a non-local origin.
  head.origin = call_origin(view_uri ? view_uri : "", origin_header);

  // Kept alive until the answer, which may come later from any thread; this reference is released
  // inside the main-thread task, after finish.
  g_object_ref(request);
  handlers.bridge(std::move(head), body_source(request), [request](HttpAnswer answer) {
    // finish touches WebKit objects, so it runs on the main thread whatever thread answered; every
    // bridge answer allows the page origin through CORS.
    run_on_main([request, answer = std::move(answer)]() mutable {
      finish(request, answer.status, answer.content_type, {{"Access-Control-Allow-Origin", std::string(config::kPageOrigin)}},
             std::move(answer.body));
      g_object_unref(request);
    });
  });
}

// Only a POST to a URL that command_from_url recognises reaches the bridge; a GET to the bridge
// path, or a request with no method, is served as a file.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& handlers = *static_cast<const Handlers*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  auto command = command_from_url(webkit_uri_scheme_request_get_uri(request));
  if (command && method && std::string_view(method) == "POST") {
    serve_bridge(handlers, request, std::move(*command));
    return;
  }
  serve_file(handlers, request);
}

// Destroy notify for the Handlers passed at registration.
void drop_handlers(gpointer data) { delete static_cast<Handlers*>(data); }

}  // namespace

// WebKit takes the Handlers together with drop_handlers, which deletes them once the scheme
// handler is released.
void register_page_scheme(WebKitWebContext* context, PageServer server, BridgeEndpoint bridge) {
  const std::string scheme(config::kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         new Handlers{std::move(server), std::move(bridge)}, drop_handlers);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace terranox_desktop_lib::platform::gtk
