// The pages a person uses in the browser instead of a mailbox, Telegram, a
// wallet or Google, and an overview of the accounts. Plain HTML forms; every
// text that came from outside is escaped before it is written.
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "input.h"
#include "secrets.h"
#include "service.h"

namespace devservice {
namespace {

using httplib::Request;
using httplib::Response;

constexpr const char* kStyle = R"css(
body { font: 15px/1.5 system-ui, "Noto Sans CJK SC", sans-serif; margin: 0; background: #f4f6fb; color: #1d2433; }
main { max-width: 860px; margin: 32px auto; padding: 24px 32px; background: #fff; border-radius: 12px;
       box-shadow: 0 2px 12px rgba(20, 30, 60, .08); }
h1 { font-size: 22px; margin-top: 0; } h2 { font-size: 17px; margin-top: 28px; }
table { border-collapse: collapse; width: 100%; font-size: 14px; }
th, td { text-align: left; padding: 6px 8px; border-bottom: 1px solid #e4e8f0; vertical-align: top; }
td.code { font: 600 18px/1.2 ui-monospace, monospace; letter-spacing: 2px; }
tr.used td, tr.superseded td, tr.expired td { color: #8a93a6; }
form.card { display: grid; gap: 12px; max-width: 460px; }
label { display: grid; gap: 4px; font-size: 13px; color: #4a5468; }
input, select { font: inherit; padding: 7px 10px; border: 1px solid #c9d0de; border-radius: 8px; }
button { font: inherit; padding: 8px 16px; border: 0; border-radius: 8px; background: #2f6bff; color: #fff; cursor: pointer; }
button.secondary { background: #e8ecf5; color: #1d2433; }
form.inline { display: inline-flex; gap: 6px; align-items: center; margin: 0; }
form.inline label { display: inline-flex; align-items: center; gap: 4px; }
pre { background: #f4f6fb; padding: 12px; border-radius: 8px; white-space: pre-wrap; word-break: break-all; }
.error { color: #c62828; font-weight: 600; } .ok { color: #1b7f3b; font-weight: 600; } .hint { color: #6b7488; font-size: 13px; }
footer { margin-top: 32px; font-size: 12px; color: #8a93a6; } a { color: #2f6bff; }
)css";

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string escape_or_dash(const std::optional<std::string>& text) {
  return text ? escape(*text) : std::string("—");
}

std::string local_time(std::int64_t seconds) {
  std::time_t t = seconds;
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

void send_page(Response& res, std::string_view title, const std::string& body, int status = 200,
               std::string_view head = "") {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(
      "<!doctype html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">" +
          std::string(head) + "<title>" + escape(title) + " · Kova 本地开发服务</title><style>" +
          kStyle + "</style></head><body><main><h1>" + escape(title) + "</h1>\n" + body +
          "\n<footer><a href=\"/dev\">Kova 本地开发服务</a> · <a "
          "href=\"/dev/mailbox\">邮箱</a></footer>"
          "</main></body></html>\n",
      "text/html; charset=utf-8");
}

// Sends the browser on to `target` (a kova: address or a page of ours).
void send_redirect(Response& res, const std::string& target, std::string_view text) {
  send_page(res, "正在跳转",
            "<p>" + escape(text) + "</p><p><a href=\"" + escape(target) +
                "\">如果没有自动跳转，请点这里</a></p>",
            303);
  res.set_header("Location", target);
}

// Runs a page handler; a refusal becomes an HTML page with its status.
httplib::Server::Handler page(std::function<void(const Request&, Response&)> handler) {
  return [handler = std::move(handler)](const Request& req, Response& res) {
    try {
      handler(req, res);
    } catch (const Refused& refused) {
      send_page(res, "无法完成", "<p class=\"error\">" + escape(refused.what()) + "</p>",
                refused.status);
    }
  };
}

std::int64_t user_id_param(const Request& req) {
  auto text = req.get_param_value("user");
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos)
    throw Refused(400, "Invalid account id");
  return std::stoll(text);
}

std::string hidden(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + escape(name) + "\" value=\"" + escape(value) + "\">";
}

// The pending challenge a confirmation page is about, or a refusal page.
Challenge pending_challenge(Store& store, Kind kind, const std::string& id) {
  auto challenge = store.find_challenge(kind, id);
  if (!challenge) throw Refused(404, "找不到这个请求，请回到 Kova 重新发起");
  if (challenge->state != "pending") throw Refused(409, "这个请求已经处理过了");
  if (challenge->expires_at <= store.now())
    throw Refused(410, "这个请求已过期，请回到 Kova 重新发起");
  return *challenge;
}

// The person's other answer on a confirmation page: no.
std::string decline_form(Kind kind, const std::string& challenge) {
  return "<form method=\"post\" action=\"/dev/" + std::string(to_string(kind)) + "/decline\">" +
         hidden("challenge", challenge) + "<button class=\"secondary\">拒绝</button></form>";
}

std::string purpose_text(Store& store, const Challenge& challenge, std::string_view what) {
  if (!challenge.bind_user)
    return "<p>用" + std::string(what) + "登录 Kova。第一次使用的" + std::string(what) +
           "会创建一个新账户。</p>";
  auto owner = store.user(*challenge.bind_user);
  return "<p>把" + std::string(what) + "绑定到账户 <b>#" + std::to_string(*challenge.bind_user) +
         " " + escape(owner ? owner->name : std::string()) + "</b>。</p>";
}

std::string remaining_text(Store& store, const Challenge& challenge) {
  return "<p class=\"hint\">请求还有 " + std::to_string(challenge.expires_at - store.now()) +
         " 秒有效。</p>";
}

std::string_view created_via_text(const std::string& via) {
  if (via == "email") return "邮箱验证码";
  if (via == "telegram") return "Telegram";
  if (via == "wallet") return "钱包";
  return "Google";
}

std::string google_hint(GoogleStanding standing) {
  switch (standing) {
    case GoogleStanding::linked:
      return "已关联 Google：直接登录";
    case GoogleStanding::links:
      return "已用邮箱验证码登录过：关联后登录";
    case GoogleStanding::refused:
      break;
  }
  return "未用邮箱验证码登录过：会被拒绝（account_not_linked）";
}

// The start's state, kept in every form of the Google start page and then
// carried to the kova: address the sign-in ends on; a state that is not sane
// is dropped.
std::optional<std::string> start_state(const Request& req) {
  return sign_in_state(req.get_param_value("state"));
}

std::string state_field(const std::optional<std::string>& state) {
  return state ? hidden("state", *state) : std::string();
}

std::string with_state(std::string address, const std::optional<std::string>& state) {
  if (state) address += "&state=" + percent_encoded(*state);
  return address;
}

std::string_view state_text(const std::string& state) {
  if (state == "valid") return "有效";
  if (state == "used") return "已使用";
  if (state == "superseded") return "已被新验证码取代";
  return "已过期";
}

}  // namespace

void add_pages(httplib::Server& server, Context& context) {
  Store& store = context.store;

  server.Get("/", [](const Request&, Response& res) { res.set_redirect("/dev", 303); });

  // --- overview: accounts and the legacy accounts they can link to -------------
  server.Get(
      "/dev", page([&context, &store](const Request&, Response& res) {
        std::string body =
            "<p>Kova 客户端的本地后端。<a href=\"/dev/mailbox\">邮箱（验证码）</a> · "
            "<a href=\"/api/auth/desktop-google-start\">Google 登录页</a> · 版本信息来自 <code>" +
            escape(context.release_file.string()) + "</code></p>\n<h2>账户</h2>\n";
        auto users = store.users();
        if (users.empty())
          body += "<p class=\"hint\">还没有账户：在 Kova 里登录一次就会创建。</p>";
        else
          body +=
              "<table><tr><th>#</th><th>名称</th><th>邮箱</th><th>Telegram</th><th>钱包</"
              "th><th>创建方式</th><th>套餐</th><th></th></tr>";
        for (const auto& user : users) {
          auto id = std::to_string(user.id);
          body +=
              "<tr><td>" + id + "</td><td>" + escape(user.name) + "</td><td>" +
              escape_or_dash(user.email) + "</td><td>" + escape_or_dash(user.telegram_id) +
              "</td><td>" + escape_or_dash(user.wallet) + "</td><td>" +
              std::string(created_via_text(user.created_via)) +
              "</td><td>"
              "<form class=\"inline\" method=\"post\" action=\"/dev/accounts/access\">" +
              hidden("user", id) + "<select name=\"plan\"><option value=\"free\"" +
              (user.plan == "vip" ? "" : " selected") + ">免费版</option><option value=\"vip\"" +
              (user.plan == "vip" ? " selected" : "") +
              ">VIP</option></select><label><input type=\"checkbox\" name=\"enabled\" value=\"1\"" +
              (user.enabled ? " checked" : "") +
              ">启用</label><button class=\"secondary\">保存</button></form></td><td>"
              "<form class=\"inline\" method=\"post\" action=\"/dev/accounts/revoke\">" +
              hidden("user", id) + "<button class=\"secondary\">撤销登录</button></form></td></tr>";
        }
        if (!users.empty()) body += "</table>";
        body +=
            "\n<h2>原有 TQ 账户</h2><p class=\"hint\">用这些 Telegram ID "
            "或邮箱登录的账户会自动关联。</p>"
            "<table><tr><th>#</th><th>用户名</th><th>姓名</th><th>Telegram</th><th>邮箱</"
            "th><th>积分</th><th>VIP 到期</th><th>状态</th></tr>";
        for (const auto& legacy : store.legacy_accounts())
          body += "<tr><td>" + std::to_string(legacy.id) + "</td><td>" +
                  escape_or_dash(legacy.username) + "</td><td>" + escape_or_dash(legacy.full_name) +
                  "</td><td>" + escape_or_dash(legacy.telegram_id) + "</td><td>" +
                  escape_or_dash(legacy.email) + "</td><td>" +
                  nlohmann::json(legacy.points_balance).dump() + "</td><td>" +
                  escape_or_dash(legacy.vip_until) + "</td><td>" + escape(legacy.status) +
                  "</td></tr>";
        send_page(res, "Kova 本地开发服务", body + "</table>");
      }));

  server.Post("/dev/accounts/access", page([&store](const Request& req, Response& res) {
                auto plan = req.get_param_value("plan");
                if (plan != "free" && plan != "vip") throw Refused(400, "Plan must be free or vip");
                store.set_access(user_id_param(req), plan, req.get_param_value("enabled") == "1");
                send_redirect(res, "/dev", "已保存。");
              }));

  server.Post("/dev/accounts/revoke", page([&store](const Request& req, Response& res) {
                store.revoke_sign_ins(user_id_param(req));
                send_redirect(res, "/dev", "这个账户的会话令牌和访问令牌都已失效。");
              }));

  // --- the mailbox: every code "sent", newest first ------------------------------
  server.Get("/dev/mailbox", page([&store](const Request&, Response& res) {
               std::string body =
                   "<p>本服务不发邮件：发出的验证码都在这里，最新的在前。验证码 5 "
                   "分钟内有效，只能使用一次；"
                   "再次发送会让同一邮箱之前的验证码失效。页面每 5 秒刷新。</p>\n";
               auto codes = store.mailbox(200);
               if (codes.empty())
                 body += "<p class=\"hint\">还没有发出验证码。</p>";
               else
                 body +=
                     "<table><tr><th>发送时间</th><th>收件人</th><th>验证码</th><th>状态</th></tr>";
               for (const auto& code : codes)
                 body += "<tr class=\"" + escape(code.state) + "\"><td>" +
                         local_time(code.sent_at) + "</td><td class=\"email\">" +
                         escape(code.email) + "</td><td class=\"code\">" + escape(code.code) +
                         "</td><td>" + std::string(state_text(code.state)) + "</td></tr>\n";
               if (!codes.empty()) body += "</table>";
               send_page(res, "邮箱", body, 200, "<meta http-equiv=\"refresh\" content=\"5\">");
             }));

  server.Get("/dev/mailbox.json", [&store](const Request&, Response& res) {
    auto list = nlohmann::json::array();
    for (const auto& code : store.mailbox(200))
      list.push_back({{"email", code.email},
                      {"code", code.code},
                      {"sentAt", code.sent_at},
                      {"expiresAt", code.expires_at},
                      {"state", code.state}});
    res.set_content(list.dump(), "application/json; charset=utf-8");
  });

  // --- Telegram: the deep link's page, where the person presses Start -------------
  server.Get(
      "/dev/telegram", page([&store](const Request& req, Response& res) {
        auto challenge = pending_challenge(store, Kind::telegram, req.get_param_value("challenge"));
        std::string name_field = challenge.bind_user
                                     ? std::string()
                                     : "<label>显示名（新账户使用）<input name=\"name\" "
                                       "value=\"Telegram 用户\"></label>";
        send_page(res, "Telegram 确认",
                  purpose_text(store, challenge, " Telegram ") +
                      "<form class=\"card\" method=\"post\" action=\"/dev/telegram/approve\">" +
                      hidden("challenge", challenge.id) +
                      "<label>Telegram ID<input name=\"telegramId\" required inputmode=\"numeric\" "
                      "value=\"" +
                      "7" + random_digits(9) + "\"></label>" + name_field +
                      "<button>Start：确认这个 Telegram 账号</button></form>" +
                      decline_form(Kind::telegram, challenge.id) +
                      "<p class=\"hint\">用 Telegram ID 10001 登录会关联一个原有 TQ 账户。</p>" +
                      remaining_text(store, challenge));
      }));

  server.Post("/dev/telegram/approve", page([&store](const Request& req, Response& res) {
                auto id = telegram_id(req.get_param_value("telegramId"));
                auto user = store.confirm(
                    Kind::telegram, req.get_param_value("challenge"),
                    {id, 1, display_name(req.get_param_value("name"), "Telegram 用户 " + id)});
                send_page(res, "Telegram 已确认",
                          "<p class=\"ok\">Telegram ID " + escape(id) + " 已确认（账户 #" +
                              std::to_string(user.id) + " " + escape(user.name) +
                              "）。</p><p>回到 Kova，客户端会自动完成。</p>");
              }));

  // --- wallet: the page on which the person "signs" --------------------------------
  server.Get(
      "/dev/wallet", page([&context, &store](const Request& req, Response& res) {
        auto challenge = pending_challenge(store, Kind::wallet, req.get_param_value("challenge"));
        send_page(
            res, "钱包签名",
            purpose_text(store, challenge, "钱包") + "<p>要签名的消息：</p><pre>" +
                escape(context.base_url.substr(context.base_url.find("//") + 2)) +
                " wants you to sign in with your Ethereum account.\n\nSign in to Kova\n\nURI: " +
                escape(context.base_url) + "\nNonce: " + escape(challenge.id.substr(4, 16)) +
                "</pre><form class=\"card\" method=\"post\" action=\"/dev/wallet/approve\">" +
                hidden("challenge", challenge.id) +
                "<label>钱包地址（本地生成的测试地址，可以改成已有的地址）<input name=\"address\" "
                "required value=\"0x" +
                random_hex(20) +
                "\"></label><label>Chain ID<input name=\"chainId\" value=\"1\"></label>"
                "<button>签名</button></form>" +
                decline_form(Kind::wallet, challenge.id) + remaining_text(store, challenge));
      }));

  server.Post(
      "/dev/wallet/approve", page([&store](const Request& req, Response& res) {
        auto address = wallet_address(req.get_param_value("address"));
        auto chain = req.has_param("chainId") ? chain_id(req.get_param_value("chainId")) : 1;
        auto user = store.confirm(
            Kind::wallet, req.get_param_value("challenge"),
            {address, chain, "钱包用户 " + address.substr(0, 6) + "…" + address.substr(38)});
        send_page(res, "签名完成",
                  "<p class=\"ok\">钱包 " + escape(address) + " 已签名（账户 #" +
                      std::to_string(user.id) + " " + escape(user.name) +
                      "）。</p><p>回到 Kova，客户端会自动完成。</p>");
      }));

  for (auto kind : {Kind::telegram, Kind::wallet})
    server.Post("/dev/" + std::string(to_string(kind)) + "/decline",
                page([&store, kind](const Request& req, Response& res) {
                  store.decline(kind, req.get_param_value("challenge"));
                  send_page(res, "已拒绝", "<p>已拒绝这个请求。Kova 会提示请求已失效。</p>");
                }));

  // --- the browser (Google) sign-in start page --------------------------------------
  server.Get(
      "/api/auth/desktop-google-start", page([&store](const Request& req, Response& res) {
        const auto state = state_field(start_state(req));
        std::string body =
            "<p>本地模拟的 Google 授权：输入或选择一个 Google 邮箱。完成后浏览器会转到 "
            "<code>kova://</code> 地址，"
            "由 Kova 接着登录。</p><form class=\"card\" method=\"post\" "
            "action=\"/dev/google/approve\">" +
            state +
            "<label>Google 邮箱<input type=\"email\" name=\"email\" required "
            "placeholder=\"you@gmail.com\"></label>"
            "<label>名称（新账户使用，可留空）<input name=\"name\"></label><button>以这个 "
            "Google 账号继续</button></form>";
        std::string known;
        std::set<std::string> account_emails;
        for (const auto& user : store.users()) {
          if (!user.email) continue;
          account_emails.insert(*user.email);
          known += "<li><form class=\"inline\" method=\"post\" action=\"/dev/google/approve\">" +
                   state + hidden("email", *user.email) + "<button class=\"secondary\">" +
                   escape(*user.email) + "</button></form> <span class=\"hint\">" +
                   google_hint(store.google_standing(*user.email)) + "</span></li>";
        }
        for (const auto& legacy : store.legacy_accounts()) {
          if (!legacy.email || account_emails.contains(*legacy.email)) continue;
          known += "<li><form class=\"inline\" method=\"post\" action=\"/dev/google/approve\">" +
                   state + hidden("email", *legacy.email) + "<button class=\"secondary\">" +
                   escape(*legacy.email) + "</button></form> <span class=\"hint\">旧 TQ 账户：" +
                   google_hint(store.google_standing(*legacy.email)) + "</span></li>";
        }
        if (!known.empty()) body += "<h2>已有账户的邮箱</h2><ul>" + known + "</ul>";
        body += "<h2>不授权</h2><form method=\"post\" action=\"/dev/google/cancel\">" + state +
                "<button class=\"secondary\">取消</button></form>";
        send_page(res, "使用 Google 账号登录 Kova", body);
      }));

  server.Post(
      "/dev/google/approve", page([&store](const Request& req, Response& res) {
        auto email = normalise_email(req.get_param_value("email"));
        auto name = display_name(req.get_param_value("name"), email.substr(0, email.find('@')));
        const auto state = start_state(req);
        if (auto token = store.google_sign_in(email, name))
          send_redirect(res,
                        with_state("kova://oauth-callback?token=" + percent_encoded(*token), state),
                        "登录成功，正在返回 Kova…");
        else
          send_redirect(res, with_state("kova://oauth-error?code=account_not_linked", state),
                        "这个邮箱已属于用其他方式创建的账户，正在返回 Kova…");
      }));

  server.Post("/dev/google/cancel", page([](const Request& req, Response& res) {
                send_redirect(res,
                              with_state("kova://oauth-error?code=access_denied", start_state(req)),
                              "已取消，正在返回 Kova…");
              }));
}

}  // namespace devservice
