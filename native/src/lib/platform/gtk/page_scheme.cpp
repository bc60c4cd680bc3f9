#include "platform/gtk/page_scheme.h"

#include <memory>
#include <string>

#include "config/page_origin.h"
#include "platform/gtk/main_thread.h"
#include "text/ascii.h"

namespace terranox_desktop_lib::platform::gtk {
namespace {

struct Handlers {
  PageServer server;
  BridgeEndpoint bridge;
};

// One bridge request while its body is read.
struct PendingCall {
  PendingCall(WebKitURISchemeRequest* r, const Handlers* h) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))), handlers(h) {}
  ~PendingCall() { g_object_unref(request); }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  WebKitURISchemeRequest* request;  // owned reference
  const Handlers* handlers;
  BridgeRequest call;
};

constexpr gsize kReadStep = 64 * 1024;

GInputStream* stream_of(std::vector<std::uint8_t> bytes) {
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  return stream;
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            const std::vector<std::pair<std::string, std::string>>& headers, std::vector<std::uint8_t> body) {
  const auto length = static_cast<gint64>(body.size());
  GInputStream* stream = stream_of(std::move(body));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  soup_message_headers_replace(soup_headers, "Cache-Control", "no-store");
  // The header list replaces what was set before it, content type included.
  if (!content_type.empty()) soup_message_headers_replace(soup_headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes ownership
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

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

void dispatch(std::unique_ptr<PendingCall> pending) {
  WebKitURISchemeRequest* request = pending->request;
  g_object_ref(request);
  pending->handlers->bridge(std::move(pending->call), [request](HttpAnswer answer) {
    run_on_main([request, answer = std::move(answer)]() mutable {
      finish(request, answer.status, answer.content_type, {{"Access-Control-Allow-Origin", std::string(config::kPageOrigin)}},
             std::move(answer.body));
      g_object_unref(request);
    });
  });
}

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (chunk == nullptr) {
    std::string text = std::string("cannot read the request body: ") + (error ? error->message : "");
    if (error) g_error_free(error);
    finish(pending->request, kFailureStatus, "text/plain; charset=utf-8", {},
           std::vector<std::uint8_t>(text.begin(), text.end()));
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
  if (size == 0) {
    g_bytes_unref(chunk);
    dispatch(std::move(pending));
    return;
  }
  pending->call.body.insert(pending->call.body.end(), bytes, bytes + size);
  g_bytes_unref(chunk);
  g_input_stream_read_bytes_async(G_INPUT_STREAM(source), kReadStep, G_PRIORITY_DEFAULT, nullptr, on_body_read,
                                  pending.release());
}

void serve_bridge(const Handlers& handlers, WebKitURISchemeRequest* request, std::string command_key) {
  auto pending = std::make_unique<PendingCall>(request, &handlers);
  pending->call.command_key = std::move(command_key);

  std::optional<std::string> origin_header;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    const char* name = nullptr;
    const char* value = nullptr;
    soup_message_headers_iter_init(&it, headers);
    while (soup_message_headers_iter_next(&it, &name, &value)) {
      std::string key = text::ascii_lower(name);
      if (key == "origin") origin_header = value;
      pending->call.headers[key] = value;
    }
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* view_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  pending->call.origin = call_origin(view_uri ? view_uri : "", origin_header);

  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) {
    dispatch(std::move(pending));
    return;
  }
  g_input_stream_read_bytes_async(body, kReadStep, G_PRIORITY_DEFAULT, nullptr, on_body_read, pending.release());
  g_object_unref(body);
}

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

void drop_handlers(gpointer data) { delete static_cast<Handlers*>(data); }

}  // namespace

void register_page_scheme(WebKitWebContext* context, PageServer server, BridgeEndpoint bridge) {
  const std::string scheme(config::kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         new Handlers{std::move(server), std::move(bridge)}, drop_handlers);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace terranox_desktop_lib::platform::gtk
