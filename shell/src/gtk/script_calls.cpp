#include "gtk/script_calls.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/addresses/navigation.h"
#include "core/bridge/page_scripts.h"
#include "core/product.h"
#include "gtk/gobject_ptr.h"
#include "gtk/opener.h"
#include "kova/build_config.h"
#include "kova/page/link_intercept.h"
#include "kova/page/page_api.h"
#include "kova/page/relay.h"

namespace kova::gtk {
namespace {

// The embedded scripts hold each placeholder that their fill replaces.
static_assert(has_each_once(page_scripts::page_api, page_api_placeholders),
              "page-api.js must hold each of its placeholders once");
static_assert(has_each_once(page_scripts::relay, relay_placeholders),
              "relay.js must hold each of its placeholders once");
// A name would be looked up in PATH, which whoever starts the program sets.
static_assert(build::opener.starts_with('/'), "the opener is an absolute path");

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

struct ScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, ScriptUnref>;

// Sends the core's answer back as the reply: a value resolves the page's
// promise, a text rejects it.
void send_answer(WebKitScriptMessageReply* reply, JSCContext* js_context,
                 const CallResult& answer) {
  if (!answer) {
    webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    return;
  }
  const std::string json =
      answer.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const GObjectPtr<JSCValue> value(jsc_value_new_from_json(js_context, json.c_str()));
  if (!value) {
    jsc_context_clear_exception(js_context);
    webkit_script_message_reply_return_error_message(reply,
                                                     "the shell's answer could not be built");
    return;
  }
  webkit_script_message_reply_return_value(reply, value.get());
}

// What the page is told of an exception in the shell.
Failure shell_failed(const Failure& thrown) { return {"the shell failed: " + thrown.text}; }

// A call answered on a worker thread: the reply waits, referenced, until the
// work is done, and is answered back on the main thread.
struct WorkerCall {
  ReplyPtr reply;
  GObjectPtr<JSCContext> js_context;
  std::function<CallResult()> work;
  CallResult answer = nlohmann::json(nullptr);
};

void run_worker_call(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* call = static_cast<WorkerCall*>(data);
  auto answered = catching(call->work);
  call->answer = answered ? std::move(*answered) : shell_failed(answered.failure());
  g_task_return_boolean(task, TRUE);
}

void finish_worker_call(GObject*, GAsyncResult* result, gpointer) {
  auto* call = static_cast<WorkerCall*>(g_task_get_task_data(G_TASK(result)));
  send_answer(call->reply.get(), call->js_context.get(), call->answer);
}

void answer_on_worker(ReplyPtr reply, JSCContext* js_context, std::function<CallResult()> work) {
  auto* call = new WorkerCall{std::move(reply),
                              GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(js_context))),
                              std::move(work)};
  const GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, finish_worker_call, nullptr));
  g_task_set_task_data(task.get(), call,
                       [](gpointer data) { delete static_cast<WorkerCall*>(data); });
  g_task_run_in_thread(task.get(), run_worker_call);
}

// A call answered later on the main thread: the reply waits, referenced,
// until the first completion. Should the work drop its completion unused,
// the reply is not left hanging: it rejects when the last copy goes.
class LaterReply {
 public:
  LaterReply(ReplyPtr reply, JSCContext* js_context)
      : reply_(std::move(reply)), js_context_(JSC_CONTEXT(g_object_ref(js_context))) {}
  ~LaterReply() {
    if (reply_) (void)catching([this] { send(Failure{"the shell gave this call no answer"}); });
  }
  LaterReply(const LaterReply&) = delete;
  LaterReply& operator=(const LaterReply&) = delete;

  void send(const CallResult& answer) {
    if (!reply_) return;  // answered already
    const ReplyPtr reply = std::move(reply_);
    send_answer(reply.get(), js_context_.get(), answer);
  }

 private:
  ReplyPtr reply_;
  GObjectPtr<JSCContext> js_context_;
};

void answer_later(ReplyPtr reply, JSCContext* js_context,
                  const std::function<void(CallCompletion)>& start) {
  auto held = std::make_shared<LaterReply>(std::move(reply), js_context);
  const auto started = catching([&] { start([held](CallResult answer) { held->send(answer); }); });
  if (!started) held->send(shell_failed(started.failure()));
}

// The length of a text message in UTF-16 code units, read without
// converting it.
std::size_t text_length(JSCValue* value) {
  JSCContext* js_context = jsc_value_get_context(value);
  const GObjectPtr<JSCValue> length_of(
      jsc_context_evaluate(js_context, "(function (text) { return text.length; })", -1));
  const GObjectPtr<JSCValue> length(
      jsc_value_function_call(length_of.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  if (length == nullptr || !jsc_value_is_number(length.get())) {
    jsc_context_clear_exception(js_context);
    return SIZE_MAX;
  }
  return static_cast<std::size_t>(jsc_value_to_double(length.get()));
}

// The message's text as UTF-8.
std::string message_text(JSCValue* value) {
  char* text = jsc_value_to_string(value);
  if (text == nullptr) {
    jsc_context_clear_exception(jsc_value_get_context(value));
    return {};
  }
  std::string owned(text);
  g_free(text);
  return owned;
}

// `world` null: the page's own script world.
void add_page_script(WebKitUserContentManager* manager, const std::string& source,
                     const char* world = nullptr) {
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  const UserScriptPtr script(
      world != nullptr
          ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr, nullptr)
          : webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace

ScriptCalls::ScriptCalls(WebKitUserContentManager* manager, WebKitWebView* view,
                         const BridgeKey& key, const PermissionSet& permissions,
                         std::string_view label, std::shared_ptr<DeepLinkService> deep_links,
                         TokenStoragePorts tokens)
    : endpoint_(permissions, key, std::string(build::opener), deep_links, tokens),
      deep_links_(std::move(deep_links)),
      manager_(manager),
      view_(view),
      label_(label) {
  // The origin is taken from the view's committed address, never from a
  // message; each commit begins a page life, and the page's process may end
  // it first.
  g_signal_connect(view_, "load-changed", G_CALLBACK(&ScriptCalls::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&ScriptCalls::on_process_ended),
                   this);
  // The channel exists only in the relay's world: a page script cannot post
  // to it, so no value of its making reaches the engine's transport (which
  // converts a typed array element by element, megabytes for seconds, before
  // this handler could refuse it).
  const std::string channel(bridge_channel);
  const std::string world(bridge_world);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, channel.c_str(),
                                                                         world.c_str());
  const std::string signal = "script-message-with-reply-received::" + channel;
  g_signal_connect(manager_, signal.c_str(), G_CALLBACK(&ScriptCalls::on_message), this);

  add_page_script(manager_, relay_script(page_scripts::relay, key), world.c_str());
  add_page_script(manager_, page_api_script(page_scripts::page_api, product::application_origin));
  add_page_script(manager_, std::string(page_scripts::link_intercept));
}

ScriptCalls::~ScriptCalls() {
  // By data: once the window is destroyed, the view has dropped its handlers.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(manager_, this);
}

std::optional<PageLife> ScriptCalls::emit(std::string_view event, const nlohmann::json& payload) {
  const auto script = endpoint_.event_delivery(site(), event, payload);
  if (!script) return std::nullopt;
  run_in_page(*script);
  return endpoint_.listening(event);
}

void ScriptCalls::first_load_began() { endpoint_.first_load_began(); }

void ScriptCalls::window_covered(Coverage coverage) {
  if (const auto obscured = sight_.covered(coverage)) tell_obscured(*obscured);
}

void ScriptCalls::tell_obscured(bool obscured) {
  if (site().local_origin) run_in_page(window_obscured_call(obscured));
}

PlatformPorts::Starter ScriptCalls::detached_starter() { return &gtk::start_detached; }

void ScriptCalls::add_page_listener(const std::string& event, std::uint64_t listener,
                                    std::uint64_t callback, const nlohmann::json& target) {
  run_in_page(listener_add_call(event, listener, callback, target));
}

void ScriptCalls::remove_page_listener(const std::string& event, std::uint64_t listener) {
  run_in_page(listener_remove_call(event, listener));
}

void ScriptCalls::deliver_to_page(std::string_view event, const nlohmann::json& payload) {
  if (const auto script = event_delivery_call(event, payload)) run_in_page(*script);
}

gboolean ScriptCalls::on_message(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<ScriptCalls*>(self)->handle_message(value, reply);
  return TRUE;  // the reply is ours to answer
}

void ScriptCalls::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* calls = static_cast<ScriptCalls*>(self);
  // A new page takes the window as seen until told otherwise.
  if (event == WEBKIT_LOAD_FINISHED && calls->sight_.obscured()) calls->tell_obscured(true);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  calls->committed_uri_ = uri != nullptr ? uri : "";
  calls->endpoint_.page_began(calls->deep_links_->page_began());
}

void ScriptCalls::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason,
                                   gpointer self) {
  static_cast<ScriptCalls*>(self)->endpoint_.page_ended();
}

CallSite ScriptCalls::site() const {
  return {label_, label_, is_application_page(committed_uri_, product::application_origin)};
}

void ScriptCalls::handle_message(JSCValue* value, WebKitScriptMessageReply* borrowed) {
  ReplyPtr reply(webkit_script_message_reply_ref(borrowed));
  JSCContext* js_context = jsc_value_get_context(value);
  auto answered = catching([&] {
    // Nothing is converted before the cheap checks pass: a page may post
    // any value, megabytes of it, and the key is inside the text.
    const CallSite caller = site();
    const Result<void> readable = endpoint_.check_unread(caller, jsc_value_is_string(value),
                                                         [value] { return text_length(value); });
    return readable ? endpoint_.answer(caller, message_text(value), *this)
                    : CallAnswer(readable.failure());
  });
  CallAnswer answer =
      answered ? std::move(*answered) : CallAnswer(shell_failed(answered.failure()));
  if (answer.worker) {
    answer_on_worker(std::move(reply), js_context, std::move(answer.worker));
    return;
  }
  if (answer.start_later) {
    answer_later(std::move(reply), js_context, answer.start_later);
    return;
  }
  send_answer(reply.get(), js_context, answer.result);
}

void ScriptCalls::run_in_page(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kova::gtk
