#include "core/addresses/deep_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace kova {
namespace {

using nlohmann::json;

// A page life that has received nothing: the query answers it what is kept
// for a page that has not seen the current batch.
constexpr PageLife fresh_page = 1'000'000;

// What the pages were sent.
struct Emitted {
  std::string event;
  json payload;
};

// Hands batches over as the shell does: built, delivered to the pages
// (recorded here), then kept.
struct Recorder {
  std::vector<Emitted> emitted;
  // The pages that listen when the next batch is emitted.
  std::vector<PageLife> listening;
  DeepLinkService service;
  void receive(const std::vector<std::string>& addresses) {
    std::vector<std::string> batch = address_batch(addresses);
    emitted.push_back({std::string(new_addresses_event), json(batch)});
    service.keep(std::move(batch), listening);
  }
};

TEST(DeepLinkBatches, NoBatchYetAnswersNull) {
  Recorder r;
  EXPECT_EQ(r.service.current(fresh_page), nullptr);
  EXPECT_TRUE(r.emitted.empty());
}

TEST(DeepLinkBatches, ParsedAndPassedOnInSerializedFormDroppingWhatDoesNotParse) {
  struct Case {
    const char* name;
    std::vector<std::string> handed_over;
    json passed_on;
  };
  const Case cases[] = {
      {"a callback as opened",
       {"kova://oauth-callback?token=abc"},
       json::array({"kova://oauth-callback?token=abc"})},
      {"serialized: scheme lower-cased, blanks and quotes percent-encoded",
       {"KOVA://oauth-callback?token=a b\"c"},
       json::array({"kova://oauth-callback?token=a%20b%22c"})},
      {"another scheme goes on like any other",
       {"https://Example.COM/x", "kova://oauth-error?code=x"},
       json::array({"https://example.com/x", "kova://oauth-error?code=x"})},
      {"an unparsable one is dropped, the rest keep their order",
       {"kova://a", "not an address", "https://[::1/", "kova://b"},
       json::array({"kova://a", "kova://b"})},
      {"all dropped: an empty array, not null", {"no scheme", "http://"}, json::array()},
      {"an empty batch", {}, json::array()},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Recorder r;
    r.receive(row.handed_over);
    ASSERT_EQ(r.emitted.size(), 1u);
    EXPECT_EQ(r.emitted[0].event, new_addresses_event);
    EXPECT_EQ(r.emitted[0].payload, row.passed_on);
    EXPECT_EQ(r.service.current(fresh_page), row.passed_on);
  }
}

// Anyone on the session bus can hand a batch over, and it stays until the
// next: what is kept is bounded in the size of each address (serialized,
// which is what is kept) and in their number.
TEST(DeepLinkBatches, BoundedInAddressSizeAndCount) {
  const std::string query = "kova://x?q=";
  const std::string filled = query + std::string(max_address_size - query.size(), 'a');
  struct Case {
    const char* name;
    std::string handed_over;
    json passed_on;
  };
  const Case cases[] = {
      {"64 KiB serialized", filled, json::array({filled})},
      {"one byte more", filled + "a", json::array()},
      {"longer as given, within once the blanks are trimmed",
       std::string(max_address_size, ' ') + "kova://x", json::array({"kova://x"})},
      {"within as given, longer once its blanks are percent-encoded",
       query + std::string(max_address_size / 3, ' ') + "z", json::array()},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Recorder r;
    r.receive({row.handed_over});
    ASSERT_EQ(r.emitted.size(), 1u);
    // Compared whole but not printed: a failure would print 64 KiB texts.
    EXPECT_EQ(r.service.current(fresh_page).size(), row.passed_on.size());
    EXPECT_TRUE(r.service.current(fresh_page) == row.passed_on);
    EXPECT_TRUE(r.emitted[0].payload == row.passed_on);
  }

  // The first 1,000 that are kept; the dropped ones do not count.
  std::vector<std::string> many = {"not an address", filled + "a"};
  for (int i = 0; i <= 1000; ++i) many.push_back("kova://x?n=" + std::to_string(i));
  Recorder r;
  r.receive(many);
  const json kept = r.service.current(fresh_page);
  ASSERT_EQ(kept.size(), max_batch_size);
  EXPECT_EQ(kept.front(), "kova://x?n=0");
  EXPECT_EQ(kept.back(), "kova://x?n=999");
  EXPECT_EQ(r.emitted.at(0).payload, kept);
}

TEST(DeepLinkBatches, TwoInARowAreEmittedInOrderAndOnlyTheSecondIsKept) {
  Recorder r;
  r.receive({"kova://oauth-callback?token=1"});
  r.receive({"kova://oauth-callback?token=2", "kova://x"});
  ASSERT_EQ(r.emitted.size(), 2u);
  EXPECT_EQ(r.emitted[0].payload, json::array({"kova://oauth-callback?token=1"}));
  EXPECT_EQ(r.emitted[1].payload, json::array({"kova://oauth-callback?token=2", "kova://x"}));
  EXPECT_EQ(r.service.current(fresh_page),
            json::array({"kova://oauth-callback?token=2", "kova://x"}));
}

TEST(DeepLinkBatches, AskingTwiceAnswersTheSameBatch) {
  Recorder r;
  r.receive({"kova://oauth-callback?token=t"});
  EXPECT_EQ(r.service.current(fresh_page), json::array({"kova://oauth-callback?token=t"}));
  EXPECT_EQ(r.service.current(fresh_page), json::array({"kova://oauth-callback?token=t"}));
}

TEST(DeepLinkBatches, ABatchNoPageListenedForIsStillKept) {
  DeepLinkService service;
  service.keep(address_batch({"kova://kept"}), {});
  EXPECT_EQ(service.current(fresh_page), json::array({"kova://kept"}));
}

// A batch acts once: a page that received it (the query answered it, or it
// was emitted while the page listened) holds it delivered, and a later page
// (the interface loaded again after its process ended) is answered null.
// Each row is one run: pages begin, batches arrive (to the listed listening
// pages), and pages ask the query or subscribe.
TEST(DeepLinkDelivered, EachBatchActsOnceAcrossPageLives) {
  struct Step {
    enum { arrives, asks, subscribes } what;
    std::vector<std::string> batch;  // arrives
    std::vector<int> listening;      // arrives: the pages that listen, by their order of beginning
    int page = 0;                    // asks: which page, by its order of beginning
    json answer = nullptr;           // asks; subscribes: the batch it receives, or null
  };
  const auto arrives = [](std::vector<std::string> batch, std::vector<int> listening = {}) {
    return Step{Step::arrives, std::move(batch), std::move(listening)};
  };
  const auto asks = [](int page, json answer) { return Step{Step::asks, {}, {}, page, answer}; };
  const auto subscribes = [](int page, json received) {
    return Step{Step::subscribes, {}, {}, page, received};
  };
  const json a = json::array({"kova://oauth-callback?token=a"});
  const json b = json::array({"kova://oauth-error?code=b"});
  struct Case {
    const char* name;
    int pages;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a fresh start: none yet, then the start's batch, asked twice",
       1,
       {asks(0, nullptr), arrives({"kova://oauth-callback?token=a"}), asks(0, a), asks(0, a)}},
      {"answered by the query, then the page reloads: null for the next page",
       2,
       {arrives({"kova://oauth-callback?token=a"}), asks(0, a), asks(1, nullptr),
        asks(1, nullptr)}},
      {"emitted while the page listened: delivered, null after the reload",
       2,
       {arrives({"kova://oauth-callback?token=a"}, {0}), asks(0, a), asks(1, nullptr)}},
      {"emitted while no page listened (the page dead): the next page gets it, once",
       3,
       {arrives({"kova://oauth-callback?token=a"}), asks(1, a), asks(1, a), asks(2, nullptr)}},
      {"a page that never asked before its reload leaves it to the next",
       2,
       {arrives({"kova://oauth-callback?token=a"}), asks(1, a)}},
      {"a new batch after a delivered one is the next page's",
       3,
       {arrives({"kova://oauth-callback?token=a"}), asks(0, a), asks(1, nullptr),
        arrives({"kova://oauth-error?code=b"}), asks(2, b), asks(1, nullptr)}},
      {"a new batch emitted to a listening page replaces one it never saw",
       2,
       {arrives({"kova://oauth-callback?token=a"}), arrives({"kova://oauth-error?code=b"}, {1}),
        asks(1, b), asks(0, nullptr)}},
      {"delivered to every page that listened",
       3,
       {arrives({"kova://oauth-error?code=b"}, {0, 1}), asks(0, b), asks(1, b), asks(2, nullptr)}},
      {"arrived between the query and the subscription: the subscription receives it, once",
       2,
       {asks(0, nullptr), arrives({"kova://oauth-callback?token=a"}), subscribes(0, a), asks(0, a),
        subscribes(0, nullptr), asks(1, nullptr), subscribes(1, nullptr)}},
      {"answered by the query: the subscription receives nothing",
       1,
       {arrives({"kova://oauth-callback?token=a"}), asks(0, a), subscribes(0, nullptr)}},
      {"emitted while the page listened: a second subscription receives nothing",
       1,
       {arrives({"kova://oauth-callback?token=a"}, {0}), subscribes(0, nullptr)}},
      {"an empty batch acts once too",
       2,
       {arrives({"not an address"}), asks(0, json::array()), asks(1, nullptr)}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Recorder r;
    std::vector<PageLife> pages;
    for (int i = 0; i < row.pages; ++i) pages.push_back(r.service.page_began());
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = row.steps[i];
      if (step.what == Step::arrives) {
        r.listening.clear();
        for (int page : step.listening) r.listening.push_back(pages.at(page));
        r.receive(step.batch);
      } else if (step.what == Step::asks) {
        EXPECT_EQ(r.service.current(pages.at(step.page)), step.answer);
      } else {
        EXPECT_EQ(r.service.unreceived(pages.at(step.page)).value_or(nullptr), step.answer);
      }
    }
  }
}

TEST(DeepLinkDelivered, PageLivesAreNeverIssuedTwice) {
  DeepLinkService service;
  std::set<PageLife> issued;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(issued.insert(service.page_began()).second);
  EXPECT_FALSE(issued.contains(0)) << "0 stands for a view before its first commit";
}

// Queries on other threads see null or one whole batch, never a mixture.
TEST(DeepLinkLock, QueriesOnOtherThreadsSeeWholeBatches) {
  DeepLinkService service;
  const json one = json::array({"kova://a", "kova://b", "kova://c"});
  const json two = json::array({"kova://d"});
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!done) {
        const json seen = service.current(fresh_page);
        if (!seen.is_null() && seen != one && seen != two) ++torn;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    service.keep(i % 2 == 0 ? std::vector<std::string>{"kova://a", "kova://b", "kova://c"}
                            : std::vector<std::string>{"kova://d"},
                 {});
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(service.current(fresh_page), two);
}

}  // namespace
}  // namespace kova
