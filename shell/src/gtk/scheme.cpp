#include "gtk/scheme.h"

#include <memory>
#include <string>
#include <utility>

#include "core/product.h"
#include "core/serving/answer.h"
#include "gtk/gobject_ptr.h"
#include "kova/build_config.h"

namespace kova::gtk {
namespace {

struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

// What the handler needs between requests; owned by the context's registration.
struct SchemeServer {
  AssetTable assets;
  std::string origin;
};

// Hands the body to GLib without copying it; GLib frees it with the stream.
std::unique_ptr<GBytes, BytesUnref> take_bytes(std::string body) {
  auto* owned = new std::string(std::move(body));
  return std::unique_ptr<GBytes, BytesUnref>(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
      owned));
}

// Turns the core's answer into WebKit's response, field by field.
void finish(WebKitURISchemeRequest* request, AssetResponse reply) {
  const auto length = static_cast<gint64>(reply.body.size());
  const auto bytes = take_bytes(std::move(reply.body));
  const auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& header : reply.headers)
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
  // WebKit decides how to show a response by its own content-type field, not
  // by the header: hand it the header's value as well.
  if (const char* type = soup_message_headers_get_one(headers, "Content-Type"))
    webkit_uri_scheme_response_set_content_type(response.get(), type);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* server = static_cast<const SchemeServer*>(data);
  const Result<void> finished = catching([&] {
    finish(request, answer_request(server->assets, server->origin,
                                   webkit_uri_scheme_request_get_uri(request)));
  });
  if (!finished) {
    const GErrorPtr error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, finished.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
  }
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, AssetTable assets) {
  auto* server = new SchemeServer{assets, std::string(product::application_origin)};
  webkit_web_context_register_uri_scheme(
      context, std::string(build::app_scheme).c_str(), on_request, server,
      [](gpointer data) { delete static_cast<SchemeServer*>(data); });
}

}  // namespace kova::gtk
