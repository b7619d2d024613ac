// The small rules of the service, without HTTP: version order, input forms,
// and the committed release file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "input.h"
#include "release.h"
#include "store.h"

namespace devservice {
namespace {

TEST(VersionOrder, ComparesDottedNumbers) {
  struct Row {
    const char *a, *b;
    int order;
  } rows[] = {{"0.9.1", "0.9.2", -1},     {"0.9.2", "0.9.1", 1}, {"0.9.10", "0.9.2", 1},
              {"0.9.1", "0.9.1", 0},      {"0.9", "0.9.0", 0},   {"1.0.0", "0.99.99", 1},
              {"1.0.0-beta", "1.0.0", 0}, {"", "0.0.1", -1}};
  for (const auto& row : rows)
    EXPECT_EQ(compare_versions(row.a, row.b), row.order) << row.a << " vs " << row.b;
}

TEST(InputForms, EmailAddresses) {
  EXPECT_EQ(normalise_email("  Ann@Example.COM\t"), "ann@example.com");
  for (const char* bad : {"", "ann", "@example.com", "ann@", "a@b@c", "a b@c.d", "a\x01@c.d"})
    EXPECT_THROW(normalise_email(bad), Refused) << bad;
  EXPECT_THROW(normalise_email(std::string(250, 'a') + "@b.cd"), Refused);
}

TEST(InputForms, TelegramIdsWalletsAndNames) {
  EXPECT_EQ(telegram_id(" 10001 "), "10001");
  for (const char* bad : {"", "0123", "12a", "-5", "123456789012345678901"})
    EXPECT_THROW(telegram_id(bad), Refused) << bad;
  EXPECT_EQ(wallet_address("0xABCDEF0123456789abcdef0123456789ABCDEF01"),
            "0xabcdef0123456789abcdef0123456789abcdef01");
  for (const char* bad : {"", "0x123", "1xABCDEF0123456789abcdef0123456789ABCDEF01",
                          "0xGBCDEF0123456789abcdef0123456789ABCDEF01"})
    EXPECT_THROW(wallet_address(bad), Refused) << bad;
  EXPECT_EQ(chain_id("137"), 137);
  EXPECT_THROW(chain_id("0"), Refused);
  EXPECT_EQ(display_name("  ", "ann"), "ann");
  EXPECT_THROW(display_name(std::string(101, 'x'), "ann"), Refused);
}

TEST(InputForms, SignInStatesAreKeptOnlyWhenSane) {
  for (const std::string& state : {std::string(16, 'a'), std::string(128, 'Z'),
                                   std::string("AZaz09_-AZaz09_-"), std::string(43, '-')})
    EXPECT_EQ(sign_in_state(state), state) << state;
  for (const std::string& state :
       {std::string(), std::string(15, 'a'), std::string(129, 'a'), std::string("abcdefghijklmno="),
        std::string("abcdefghijklmn+/"), std::string("abcdefghijklmno."),
        std::string("abcdefghijklmno~"), std::string("abcdefghijklmno\0", 16),
        std::string("abcdefghijklmn\xc3\xa9")})
    EXPECT_EQ(sign_in_state(state), std::nullopt) << state;
}

TEST(Storage, ADatabaseOfAnotherSchemaVersionIsRefusedNotMisread) {
  char pattern[] = "/tmp/kova-devservice-schema-XXXXXX";
  std::filesystem::path dir = mkdtemp(pattern);
  {
    Db old(dir / "dev.sqlite3");
    old.exec("CREATE TABLE sessions (token TEXT PRIMARY KEY)");
  }
  try {
    Store store(dir / "dev.sqlite3", system_clock_seconds);
    ADD_FAILURE() << "opened a database of another version";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("another version"), std::string::npos) << e.what();
  }
  Store fresh(dir / "new.sqlite3", system_clock_seconds);
  Store reopened(dir / "new.sqlite3", system_clock_seconds);  // its own version opens again
  std::filesystem::remove_all(dir);
}

TEST(ReleaseFile, TheCommittedFileOffersAnUpdateToTheClientsVersion) {
  auto release = latest_release(KOVA_DEVSERVICE_RELEASE_FILE, {"0.9.1", "linux", "x86_64"});
  EXPECT_TRUE(release["updateAvailable"].is_boolean());
  EXPECT_TRUE(release["latestVersion"].is_string());
  EXPECT_TRUE(release["mandatory"].is_boolean());
}

}  // namespace
}  // namespace devservice
