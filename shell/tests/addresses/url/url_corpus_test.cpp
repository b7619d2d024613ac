// The shell's URL parser against Node's URL on the generated corpus
// (generate-corpus.mjs): the same serialization, or failure on both sides,
// for every address except those named in known-differences.jsonl, where
// Node departs from the URL standard (mostly in its UTS #46 Bidi checks) and
// the parser must give the standard's answer instead. Every address that
// parses must also read back unchanged.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "core/addresses/url/url.h"

namespace {

std::string show(const std::optional<std::string>& href) { return href ? *href : "(failure)"; }

std::optional<std::string> href_of(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

std::vector<nlohmann::json> read_lines(const std::string& file) {
  std::ifstream in(file);
  EXPECT_TRUE(in) << "cannot read " << file;
  std::vector<nlohmann::json> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

TEST(UrlCorpus, AgreesWithNode) {
  const auto corpus = read_lines(KOVA_URL_TEST_DIR "/corpus.jsonl");
  // input -> the standard's answer, which Node does not give
  std::map<std::string, std::optional<std::string>> known;
  for (const auto& entry : read_lines(KOVA_URL_TEST_DIR "/known-differences.jsonl")) {
    known[entry.at("input").get<std::string>()] = href_of(entry.at("standard"));
  }
  ASSERT_GT(corpus.size(), 5000u);

  std::size_t mismatches = 0, known_seen = 0;
  for (const auto& entry : corpus) {
    const auto input = entry.at("input").get<std::string>();
    const std::optional<std::string> expected =
        entry.at("href").is_null()
            ? std::nullopt
            : std::optional<std::string>(entry.at("href").get<std::string>());
    const auto actual = kova::url::parse_and_serialize(input);
    if (actual) {
      EXPECT_EQ(kova::url::parse_and_serialize(*actual), actual)
          << "does not read back: " << nlohmann::json(input).dump();
    }
    if (const auto it = known.find(input); it != known.end()) {
      ++known_seen;
      EXPECT_EQ(actual, it->second) << "input " << nlohmann::json(input).dump();
      EXPECT_NE(actual, expected) << "Node now agrees: drop " << nlohmann::json(input).dump()
                                  << " from known-differences.jsonl";
      continue;
    }
    if (actual != expected) {
      ++mismatches;
      ADD_FAILURE() << "input " << nlohmann::json(input).dump() << "\n  node:  " << show(expected)
                    << "\n  shell: " << show(actual);
    }
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(known_seen, known.size()) << "known-differences.jsonl names inputs the corpus lacks";
  std::cout << corpus.size() << " addresses, " << mismatches << " mismatches, " << known_seen
            << " known differences left out\n";
}

}  // namespace
