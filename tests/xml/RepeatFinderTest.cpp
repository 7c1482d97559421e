#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "xml/Names.h"
#include "xml/RepeatFinder.h"

namespace {

using xml::detail::RepeatFinder;

size_t plainFirstRepeat(const std::vector<std::string_view>& names) {
  std::unordered_set<std::string_view> seen;
  for (size_t k = 0; k < names.size(); ++k)
    if (!seen.insert(names[k]).second) return k;
  return RepeatFinder::npos;
}

// Hashes that tell names apart badly: the tables must still compare names,
// and a bucket of one hash must not take time quadratic in its size.
uint32_t oneHash(std::string_view) { return 7; }
uint32_t twoHashes(std::string_view name) { return name.back() % 2 ? 0xFFFFFFFF : 0; }

// Lists below one bucket, of a few buckets and of many, with no repeat, a
// repeat at either end, and repeats whose names come in a later bucket
// than a later repeat's: the answer is always the plain scan's.
TEST(RepeatFinder, FindsTheFirstRepeatAsAPlainScanWould) {
  struct Case {
    size_t size;
    std::vector<std::pair<size_t, size_t>> copies;  // name `to` is made a copy of name `from`
  };
  const Case cases[] = {
      {0, {}},
      {1, {}},
      {2, {{1, 0}}},
      {100, {}},
      {100, {{99, 0}}},
      {5000, {{1, 0}}},
      {5000, {{4999, 4998}, {3000, 17}}},
      {5000, {{4000, 10}, {4500, 3}, {4400, 4399}}},
      {200000, {}},
      {200000, {{150000, 7}, {199999, 199998}, {160000, 159999}}},
  };
  for (RepeatFinder::Hash hash : {&xml::detail::seededHash, &oneHash, &twoHashes}) {
    for (const Case& c : cases) {
      std::vector<std::string> texts;
      for (size_t k = 0; k < c.size; ++k) texts.push_back("n" + std::to_string(k));
      for (const auto& [to, from] : c.copies) texts[to] = texts[from];
      const std::vector<std::string_view> names(texts.begin(), texts.end());
      EXPECT_EQ(RepeatFinder(hash).firstRepeat(names), plainFirstRepeat(names))
          << c.size << " names, " << c.copies.size() << " copies";
    }
  }
}

// One finder serves many tags: what it kept from a long one does not leak
// into a shorter one.
TEST(RepeatFinder, ALongListLeavesNothingForTheNext) {
  std::vector<std::string> texts;
  for (size_t k = 0; k < 20000; ++k) texts.push_back("a" + std::to_string(k));
  texts[19999] = texts[0];
  std::vector<std::string_view> names(texts.begin(), texts.end());
  RepeatFinder finder;
  EXPECT_EQ(finder.firstRepeat(names), 19999u);
  names.resize(300);
  EXPECT_EQ(finder.firstRepeat(names), RepeatFinder::npos);
  names.push_back(names[5]);
  EXPECT_EQ(finder.firstRepeat(names), 300u);
}

// Two names made to share the standard library's string hash, whose seed
// is fixed: the tables of names must not share that weakness.
TEST(SeededHash, NamesMadeToCollideUnderTheLibrarysHashDoNot) {
  const std::string_view a = "oMTqIpmjf0u3bWYp", b = "igeKLEUmXYyYVV93";
  ASSERT_EQ(std::hash<std::string_view>()(a), std::hash<std::string_view>()(b));
  EXPECT_NE(xml::detail::keyedHash(a), xml::detail::keyedHash(b));
  EXPECT_NE(xml::detail::seededHash(a), xml::detail::seededHash(b));
  EXPECT_EQ(xml::detail::keyedHash(a), xml::detail::keyedHash(std::string(a)));
}

}  // namespace
