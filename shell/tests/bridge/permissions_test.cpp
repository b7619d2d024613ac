// The main window's permission set as data, and admission against it.
#include "core/bridge/permissions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bridge/bridge_test_support.h"
#include "kova/build_config.h"

namespace kova {
namespace {

using testing::main_page;

TEST(PermissionSet, GrantsTheListedOperationsOnce) {
  const PermissionSet& set = main_window_permissions();
  EXPECT_EQ(set.granted.size(), 98u);
  std::set<std::string_view> names;
  int scoped = 0;
  for (const Grant& grant : set.granted) {
    EXPECT_TRUE(names.insert(grant.operation).second) << grant.operation << " is listed twice";
    if (grant.scope != 0) {
      ++scoped;
      EXPECT_EQ(grant.operation, "open-address:open");
      EXPECT_EQ(grant.scope, 1);
    }
  }
  EXPECT_EQ(scoped, 1);
  for (std::string_view name : provided_operations()) {
    EXPECT_EQ(names.count(name), 1u) << name << " is provided but not granted";
  }
}

TEST(PermissionSet, GrantsByServiceAsTheTableCounts) {
  const std::pair<std::string_view, int> counts[] = {
      {"open-address", 1}, {"deep-link", 1}, {"event", 4},     {"app", 8},           {"image", 5},
      {"menu", 22},        {"path", 8},      {"resources", 1}, {"stored-tokens", 3}, {"text", 1},
      {"tray", 12},        {"webview", 4},   {"window", 28},
  };
  for (const auto& [service, count] : counts) {
    SCOPED_TRACE(std::string(service));
    int found = 0;
    for (const Grant& grant : main_window_permissions().granted) {
      if (grant.operation.substr(0, grant.operation.find(':')) == service) ++found;
    }
    EXPECT_EQ(found, count);
  }
}

TEST(PermissionSet, ScopeOneHoldsTheAllowListInOrder) {
  const PermissionSet& set = main_window_permissions();
  ASSERT_EQ(set.scopes.size(), 1u);
  EXPECT_EQ(set.scopes[0].id, 1);
  EXPECT_TRUE(set.scopes[0].deny.empty());
  EXPECT_TRUE(set.service_scopes.empty());
  EXPECT_TRUE(set.refused.empty());
  const std::string expected[] = {
      "https://" + std::string(build::telegram_link_host) + "/*",
      "https://" + std::string(build::api_host) + "/*",
      "https://" + std::string(build::site_host) + "/*",
      "https://" + std::string(build::code_host) + "/*",
      "http://127.0.0.1:3000/*",
  };
  ASSERT_EQ(set.scopes[0].allow.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(set.scopes[0].allow[i].url.has_value());
    EXPECT_EQ(*set.scopes[0].allow[i].url, expected[i]);
    EXPECT_EQ(set.scopes[0].allow[i].app.kind, AppRule::Kind::absent);
  }
}

struct AdmissionCase {
  const char* name;
  CallSite site;
  std::string operation;
  bool admitted;
};

const AdmissionCase admission_cases[] = {
    {"the open-address operation from the main window's own page",
     {"main", "main", true},
     "open-address:open",
     true},
    {"the launch-address query", {"main", "main", true}, "deep-link:get-current", true},
    {"subscribe", {"main", "main", true}, "event:listen", true},
    {"end a subscription", {"main", "main", true}, "event:unlisten", true},
    {"read the stored tokens", {"main", "main", true}, "stored-tokens:read", true},
    {"store a token", {"main", "main", true}, "stored-tokens:write", true},
    {"remove stored tokens", {"main", "main", true}, "stored-tokens:remove", true},
    {"a remote page reading the stored tokens",
     {"main", "main", false},
     "stored-tokens:read",
     false},
    {"a remote page storing a token", {"main", "main", false}, "stored-tokens:write", false},
    {"another window removing the stored tokens",
     {"settings", "settings", true},
     "stored-tokens:remove",
     false},
    {"an operation of the service that is not granted",
     {"main", "main", true},
     "stored-tokens:clear",
     false},
    {"a granted built-in query", {"main", "main", true}, "window:is-maximized", true},
    {"a window with another label", {"settings", "settings", true}, "open-address:open", false},
    {"a web view labelled main in another window", {"other", "main", true}, "event:listen", false},
    {"a window label differing in case", {"Main", "Main", true}, "open-address:open", false},
    {"a remote page in the main window", {"main", "main", false}, "open-address:open", false},
    {"a remote page asking the launch addresses",
     {"main", "main", false},
     "deep-link:get-current",
     false},
    {"registering a scheme", {"main", "main", true}, "deep-link:register", false},
    {"unregistering a scheme", {"main", "main", true}, "deep-link:unregister", false},
    {"asking whether a scheme is registered",
     {"main", "main", true},
     "deep-link:is-registered",
     false},
    {"opening a file path with a program", {"main", "main", true}, "open-address:open-path", false},
    {"revealing a file", {"main", "main", true}, "open-address:reveal-item-in-dir", false},
    {"a window setter that is not granted", {"main", "main", true}, "window:set-title", false},
    {"an unknown service", {"main", "main", true}, "shell:execute", false},
    {"a prefix of a granted name", {"main", "main", true}, "open-address:ope", false},
    {"a granted name with a suffix", {"main", "main", true}, "open-address:open ", false},
};

TEST(Admission, Table) {
  for (const AdmissionCase& row : admission_cases) {
    SCOPED_TRACE(row.name);
    const Result<ScopeEntries> answer =
        admit_call(main_window_permissions(), row.site, row.operation);
    EXPECT_EQ(answer.ok(), row.admitted);
    if (!row.admitted) {
      EXPECT_NE(answer.error().find(row.operation), std::string::npos) << answer.error();
      EXPECT_NE(answer.error().find("is not allowed"), std::string::npos) << answer.error();
    }
  }
}

TEST(Admission, EveryGrantIsAdmittedForTheMainPageOnly) {
  for (const Grant& grant : main_window_permissions().granted) {
    SCOPED_TRACE(std::string(grant.operation));
    EXPECT_TRUE(admit_call(main_window_permissions(), main_page, grant.operation).ok());
    EXPECT_FALSE(
        admit_call(main_window_permissions(), {"main", "main", false}, grant.operation).ok());
    EXPECT_FALSE(
        admit_call(main_window_permissions(), {"second", "second", true}, grant.operation).ok());
  }
}

TEST(Admission, OnlyTheOpenAddressOperationReceivesTheAllowList) {
  const auto open = admit_call(main_window_permissions(), main_page, "open-address:open");
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(open->operation_allow.size(), 5u);
  EXPECT_TRUE(open->operation_deny.empty());
  EXPECT_TRUE(open->service_allow.empty());
  const auto listen = admit_call(main_window_permissions(), main_page, "event:listen");
  ASSERT_TRUE(listen.ok());
  EXPECT_TRUE(listen->operation_allow.empty());
}

}  // namespace
}  // namespace kova
