// The service contract: every request the client sends, with its replies
// and refusals, and the edges every request passes (CORS, limits, errors).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>

#include "input.h"
#include "release.h"
#include "service.h"

namespace devservice {
namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;
using HandlerResponse = httplib::Server::HandlerResponse;

void reply(Response& res, const json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

json body_of(const Request& req) {
  auto body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) throw Refused(400, "Malformed JSON body");
  if (!body.is_object()) throw Refused(400, "The JSON body must be an object");
  return body;
}

std::optional<std::string> optional_field(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw Refused(400, std::string("Field '") + name + "' must be a string");
  return it->get<std::string>();
}

std::string field(const json& body, const char* name) {
  auto value = optional_field(body, name);
  if (!value) throw Refused(400, std::string("Missing field '") + name + "'");
  return *value;
}

std::string bearer(const Request& req) {
  auto header = req.get_header_value("Authorization");
  if (header.size() > 7 &&
      (header.compare(0, 7, "Bearer ") == 0 || header.compare(0, 7, "bearer ") == 0))
    return trim(header.substr(7));
  throw Refused(401, "缺少登录凭证，请先登录");
}

json legacy_json(const std::optional<LegacyAccount>& legacy) {
  if (!legacy) return nullptr;
  return {{"id", legacy->id},
          {"username", legacy->username ? json(*legacy->username) : json()},
          {"fullName", legacy->full_name ? json(*legacy->full_name) : json()},
          {"pointsBalance", legacy->points_balance},
          {"vipUntil", legacy->vip_until ? json(*legacy->vip_until) : json()},
          {"status", legacy->status}};
}

json profile_json(const User& user, const std::optional<LegacyAccount>& legacy) {
  auto or_null = [](const std::optional<std::string>& value) {
    return value ? json(*value) : json();
  };
  return {{"id", user.id},
          {"name", user.name},
          {"email", or_null(user.email)},
          {"telegramId", or_null(user.telegram_id)},
          {"identities",
           {{"wallet",
             {{"value", or_null(user.wallet)},
              {"chainId", user.chain_id},
              {"linked", user.wallet.has_value()}}}}},
          {"access", {{"plan", user.plan}, {"enabled", user.enabled}}},
          {"legacyAccount", legacy_json(legacy)}};
}

std::string default_message(int status) {
  switch (status) {
    case 400:
      return "Bad request";
    case 404:
      return "No such request";
    case 414:
      return "Request address too long";
    default:
      return status >= 500 ? "Internal error of the dev service" : "Request refused";
  }
}

// Whether a Host header (or the authority of an Origin or Referer) names this
// service: loopback by number or name, or the address it was bound to, with
// its port. A page on another name that resolves here (DNS rebinding) is not it.
bool own_authority(std::string authority, const std::string& base_url) {
  std::transform(authority.begin(), authority.end(), authority.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto own = base_url.substr(base_url.find("://") + 3);
  auto port = own.substr(own.rfind(':'));
  return authority == own || authority == "127.0.0.1" + port || authority == "localhost" + port;
}

// A form of the dev pages changes state (approves a sign-in, revokes tokens):
// only the pages themselves may send one, never another site's page. A person's
// browser always sends Origin with a form; without it, the Referer must be ours.
// A request with neither (a script) is refused too: it sends its Origin.
bool from_own_pages(const Request& req, const std::string& base_url) {
  constexpr std::string_view scheme = "http://";
  auto origin = req.get_header_value("Origin");
  if (req.has_header("Origin"))
    return origin.compare(0, scheme.size(), scheme) == 0 &&
           own_authority(origin.substr(scheme.size()), base_url);
  auto referer = req.get_header_value("Referer");
  if (referer.compare(0, scheme.size(), scheme) != 0) return false;
  auto authority = referer.substr(scheme.size());
  return own_authority(authority.substr(0, authority.find_first_of("/?#")), base_url);
}

bool changes_dev_page(const Request& req) {
  return (req.path == "/dev" || req.path.compare(0, 5, "/dev/") == 0) && req.method != "GET" &&
         req.method != "HEAD" && req.method != "OPTIONS";
}

}  // namespace

void add_edges(httplib::Server& server, const Context& context, bool log) {
  // httplib's default also sets SO_REUSEPORT, which would let a second
  // service share the port and take half the requests: address reuse only.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Keep-alive, TCP_NODELAY and the limits belong to the connection layer
  // (connections.h), which serves every socket: httplib's own loop never runs.
  const std::string origin = context.app_origin;

  // Preflight: only the application's origin may send cross-origin requests.
  server.set_pre_routing_handler([origin, &context](const Request& req, Response& res) {
    // A request the connection layer refuses (its body too large, too slow or
    // of unreadable length): answered before anything reads its body.
    if (const auto& refused = GuardedServer::refusal(); refused.status != 0) {
      reply(res, {{"message", refused.message}}, refused.status);
      return HandlerResponse::Handled;
    }
    if (!own_authority(req.get_header_value("Host"), context.base_url)) {
      reply(res, {{"message", "Unknown Host: this service answers only at " + context.base_url}},
            403);
      return HandlerResponse::Handled;
    }
    if (changes_dev_page(req) && !from_own_pages(req, context.base_url)) {
      reply(res,
            {{"message", "Cross-site form refused: the dev pages' forms are sent from " +
                             context.base_url + " (scripts send that as their Origin)"}},
            403);
      return HandlerResponse::Handled;
    }
    if (req.method != "OPTIONS") return HandlerResponse::Unhandled;
    if (req.get_header_value("Origin") != origin) {
      reply(res, {{"message", "Origin not allowed"}}, 403);
      return HandlerResponse::Handled;
    }
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "authorization, content-type");
    res.set_header("Access-Control-Max-Age", "600");
    return HandlerResponse::Handled;
  });
  server.set_post_routing_handler([origin](const Request& req, Response& res) {
    res.set_header("Vary", "Origin");
    if (req.get_header_value("Origin") != origin) return;
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Access-Control-Expose-Headers", "set-auth-token");
  });

  // Failures httplib answers itself (unknown path, bad request line, a head refused below it).
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
    if (!res.body.empty()) return HandlerResponse::Unhandled;
    // httplib answers 400 to a request whose head the connection layer refused; say why.
    if (const auto& refused = GuardedServer::refusal(); refused.status != 0 && res.status == 400) {
      reply(res, {{"message", refused.message}}, refused.status);
      return HandlerResponse::Handled;
    }
    reply(res, {{"message", default_message(res.status)}}, res.status);
    return HandlerResponse::Handled;
  }));
  // The handlers' edge: refusals become their status and message; anything
  // else is a 500 with a JSON body, never a crash.
  server.set_exception_handler([](const Request& req, Response& res, std::exception_ptr failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const Refused& refused) {
      reply(res, {{"message", refused.what()}}, refused.status);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kova-devservice: %s %s failed: %s\n", req.method.c_str(),
                   req.path.c_str(), e.what());
      reply(res, {{"message", default_message(500)}}, 500);
    } catch (...) {
      reply(res, {{"message", default_message(500)}}, 500);
    }
  });
  if (log)
    server.set_logger([](const Request& req, const Response& res) {
      std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(),
                   res.status);  // no query, no tokens
    });
}

void add_api_routes(httplib::Server& server, Context& context) {
  Store& store = context.store;

  // --- e-mail code sign-in ---------------------------------------------------
  server.Post("/api/auth/email-otp/send-verification-otp",
              [&store](const Request& req, Response& res) {
                auto body = body_of(req);
                auto email = normalise_email(field(body, "email"));
                if (field(body, "type") != "sign-in")
                  throw Refused(400, "Unsupported type: only \"sign-in\" codes are sent");
                store.send_code(email);
                reply(res, {{"success", true}});
              });

  server.Post("/api/auth/sign-in/email-otp", [&store](const Request& req, Response& res) {
    auto body = body_of(req);
    auto email = normalise_email(field(body, "email"));
    auto otp = field(body, "otp");
    auto name =
        display_name(optional_field(body, "name").value_or(""), email.substr(0, email.find('@')));
    auto sign_in = store.sign_in_with_code(email, otp, name);
    res.set_header("set-auth-token", sign_in.session_token);
    reply(res,
          {{"token", sign_in.session_token},
           {"user", {{"id", sign_in.user.id}, {"name", sign_in.user.name}, {"email", email}}}});
  });

  // --- tokens and the two profile requests ------------------------------------
  server.Get("/api/auth/token", [&store](const Request& req, Response& res) {
    reply(res,
          {{"token", store.access_token_for_session(bearer(req))}, {"expiresIn", kAccessLifetime}});
  });

  server.Get("/v1/hello", [&store](const Request& req, Response& res) {
    auto user = store.user_for_access_token(bearer(req));
    reply(res, {{"message", "你好，" + user.name + "！这里是 Kova 本地开发服务，一切运行正常。"}});
  });

  server.Get("/v1/me", [&store](const Request& req, Response& res) {
    auto user = store.user_for_access_token(bearer(req));
    reply(res, profile_json(user, store.legacy_account_of(user)));
  });

  // --- Telegram and wallet challenges -------------------------------------------
  struct ChallengeRoute {
    const char* path;
    Kind kind;
    bool bind;
  };
  for (auto route : {ChallengeRoute{"/api/auth/telegram/challenge", Kind::telegram, false},
                     ChallengeRoute{"/api/auth/telegram/bind/challenge", Kind::telegram, true},
                     ChallengeRoute{"/api/auth/wallet/challenge", Kind::wallet, false},
                     ChallengeRoute{"/api/auth/wallet/bind/challenge", Kind::wallet, true}}) {
    server.Post(route.path, [&context, route](const Request& req, Response& res) {
      body_of(req);  // "{}": nothing in it is read, but it must be a JSON object
      std::optional<std::int64_t> owner;
      if (route.bind) owner = context.store.user_for_bearer(bearer(req)).id;
      auto challenge = context.store.open_challenge(route.kind, owner);
      auto page = context.base_url + "/dev/" + std::string(to_string(route.kind)) +
                  "?challenge=" + challenge.id;
      reply(res, {{route.kind == Kind::telegram ? "deepLink" : "pageUrl", page},
                  {"challenge", challenge.id},
                  {"verifier", challenge.verifier},
                  {"expiresIn", kChallengeLifetime}});
    });
  }

  for (auto kind : {Kind::telegram, Kind::wallet}) {
    server.Post("/api/auth/" + std::string(to_string(kind)) + "/exchange",
                [&store, kind](const Request& req, Response& res) {
                  auto body = body_of(req);
                  auto answer =
                      store.exchange(kind, field(body, "challenge"), field(body, "verifier"));
                  json reply_body = {{"status", answer.status}};
                  if (!answer.token.empty()) reply_body["token"] = answer.token;
                  reply(res, reply_body);
                });
  }

  // --- latest release ------------------------------------------------------------
  server.Get("/v1/client/releases/latest", [&context](const Request& req, Response& res) {
    auto current = trim(req.get_param_value("currentVersion"));
    if (current.empty()) throw Refused(400, "Missing query parameter 'currentVersion'");
    auto platform = req.get_param_value("platform"), arch = req.get_param_value("arch");
    reply(res, latest_release(context.release_file, {current, platform, arch}));
  });
}

}  // namespace devservice
