// The reference parser: normalising, tokens, numbers, what follows a book name, the two
// passes of the scan and the correction of misheard book names.
#include "quelt/parser.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fixture.hpp"

using namespace quelt;

namespace {

std::string join(const std::vector<std::string_view>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "|" : "") + std::string(v[i]);
  return s;
}

// "42 3:16-18@0; 18 119@2"
std::string fmt(const std::vector<BibleRef>& refs) {
  std::string s;
  for (const auto& r : refs) {
    if (!s.empty()) s += "; ";
    s += std::to_string(r.book) + " " + std::to_string(r.chapter);
    if (r.verse) s += ":" + std::to_string(*r.verse);
    if (r.end_verse) s += "-" + std::to_string(*r.end_verse);
    s += "@" + std::to_string(r.pos);
  }
  return s;
}

std::vector<std::string_view> toks(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// What a lookup shows: "John 3:16@0; Romans 8:28@7".
std::string fmt(const std::vector<VerseHit>& hits) {
  std::string s;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (i) s += "; ";
    s += hits[i].label + "@" + (hits[i].reference ? std::to_string(hits[i].reference->pos) : "-");
  }
  return s;
}

}  // namespace

TEST(Normalize, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"John 3:16–18", "john 3 16 18"},
      {"John's", "john s"},
      {"  ..JOHN   3 16!! ", "john 3 16"},
      {"", ""},
      {"?!,.;", ""},
      {"Psalm\t23\n", "psalm 23"},
      {"Ésaïe 53", "sa e 53"},  // letters outside ASCII separate
      {"1st-Corinthians", "1st corinthians"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.in), c.out) << c.in;
}

TEST(RewriteTokens, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"1st corinthians", "first|corinthians"},
      {"2nd kings 3rd john", "second|kings|third|john"},
      {"4th 11th", "4th|11th"},
      {"john 3a", "john|3|8"},
      {"ps 119a", "ps|119|8"},
      {"1234a", "1234a"},  // five characters
      {"a", "a"},
      {"verse number 5", "verse|5"},
      {"chapters number 2", "chapters|2"},
      {"the number 5", "the|number|5"},
      {"number 6 verse 24", "numbers|6|verse|24"},
      {"the number 7 verse 3", "the|number|7|verse|3"},
      {"a number 7 verse 3", "a|number|7|verse|3"},
      {"point number 7 verse 3", "point|number|7|verse|3"},
      {"read number six verse twenty four", "read|numbers|six|verse|twenty|four"},
      {"number 6 verse", "number|6|verse"},
      {"number 6 chapter 2", "number|6|chapter|2"},
  };
  for (const auto& c : cases) EXPECT_EQ(join(rewrite_tokens(c.in)), c.out) << c.in;
}

TEST(TokenList, MarksPunctuationBetweenWords) {
  struct Case {
    const char* in;
    std::vector<std::uint8_t> marks;
  } cases[] = {
      {"Psalm 1:1-2", {0, 0, 1, 1}},
      {"  psalm\t1 1\n2 ", {0, 0, 0, 0}},
      {"(john 3a, 16)", {0, 0, 0, 1}},
      {"1st, john", {0, 1}},
      {"verse number 5; ok", {0, 0, 1}},
      {"a\xe2\x80\x93"
       "b",
       {0, 1}},  // an en dash
  };
  for (const auto& c : cases) {
    TokenList t(c.in);
    EXPECT_EQ(std::vector<std::uint8_t>(t.marks().begin(), t.marks().end()), c.marks) << c.in;
    EXPECT_EQ(t.marks().size(), t.size()) << c.in;
  }
}

// TokenList reads the tokens in its own walk over the text; they must be those of
// normalize followed by rewrite_tokens for any text.
TEST(TokenList, SameTokensAsNormalizeThenRewrite) {
  const std::vector<std::string> words = {"1st",   "2nd", "3rd", "3a", "119a", "1234a", "number", "Number",
                                          "verse", "vs",  "the", "a",  "6",    "24",    "six",    "john",
                                          "PSALM", "ch",  "x1",  "a3", "0",    "of",    "point"};
  const std::vector<std::string> gaps = {" ", "  ", ":", "-", ", ", "\t", "\xe2\x80\x93", "", "."};
  std::mt19937 rng(4);
  for (int n = 0; n < 3000; ++n) {
    std::string text = rng() % 4 == 0 ? gaps[rng() % gaps.size()] : "";
    const std::size_t count = rng() % 9;
    for (std::size_t w = 0; w < count; ++w) {
      if (w) text += gaps[rng() % gaps.size()];
      text += words[rng() % words.size()];
    }
    if (rng() % 4 == 0) text += gaps[rng() % gaps.size()];
    TokenList t(text);
    const std::string norm = normalize(text);
    const std::string expected = norm.empty() ? "" : join(rewrite_tokens(norm));
    EXPECT_EQ(join(std::vector<std::string_view>(t.tokens().begin(), t.tokens().end())), expected) << text;
    EXPECT_EQ(t.empty_text(), norm.empty()) << text;
    EXPECT_EQ(t.marks().size(), t.size()) << text;
  }
}

TEST(WordToNumber, Table) {
  struct Case {
    const char* in;
    std::optional<std::uint64_t> v;
  } cases[] = {
      {"", std::nullopt},
      {"16", 16},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"16th", 16},
      {"21st", 21},
      {"22nd", 22},
      {"3rd", 3},
      {"5xx", std::nullopt},
      {"th", std::nullopt},
      {"one", 1},
      {"nineteen", 19},
      {"hundreds", 100},
      {"twelfth", 12},
      {"twentieth", 20},
      {"fortieth", 40},
      {"tenth", 10},
      {"thirteenth", 13},
      {"hundredth", 100},
      {"zero", std::nullopt},
      {"o", std::nullopt},
      {"oh", std::nullopt},
      {"eleventh", 11},
      {"john", std::nullopt},
      {"1sam", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(word_to_number(c.in), c.v) << c.in;
  EXPECT_EQ(word_value("twelfth"), 12u);
  EXPECT_EQ(word_value("tenth"), std::nullopt);  // only by the suffix rule
}

TEST(ParseNumSeq, Table) {
  struct Case {
    std::vector<std::string> t;
    std::size_t start;
    std::optional<std::pair<std::uint64_t, std::size_t>> r;
  } cases[] = {
      {{"one", "hundred", "and", "nineteen"}, 0, std::pair<std::uint64_t, std::size_t>{119, 4}},
      {{"twenty", "three"}, 0, std::pair<std::uint64_t, std::size_t>{23, 2}},
      {{"3", "16"}, 0, std::pair<std::uint64_t, std::size_t>{3, 1}},
      {{"three", "and", "four"}, 0, std::pair<std::uint64_t, std::size_t>{3, 2}},
      {{"ten", "hundred"}, 0, std::pair<std::uint64_t, std::size_t>{1000, 2}},
      {{"0"}, 0, std::nullopt},
      {{"0", "5"}, 0, std::pair<std::uint64_t, std::size_t>{5, 2}},
      {{"and", "five"}, 0, std::nullopt},
      {{"five", "and"}, 0, std::pair<std::uint64_t, std::size_t>{5, 1}},
      {{"x", "twenty", "one"}, 1, std::pair<std::uint64_t, std::size_t>{21, 2}},
      {{"one", "hundred", "fifty", "three", "two"}, 0, std::pair<std::uint64_t, std::size_t>{153, 4}},
      {{"hundred"}, 0, std::pair<std::uint64_t, std::size_t>{100, 1}},
      {{"two", "hundred", "and", "and"}, 0, std::pair<std::uint64_t, std::size_t>{200, 2}},
      {{"one", "two"}, 0, std::pair<std::uint64_t, std::size_t>{1, 1}},
      {{"five"}, 1, std::nullopt},
      {{"five"}, 7, std::nullopt},
      {{}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = toks(c.t);
    auto r = parse_num_seq(t, c.start);
    std::string what = c.t.empty() ? "<empty>" : c.t.front();
    ASSERT_EQ(r.has_value(), c.r.has_value()) << what;
    if (r) {
      EXPECT_EQ(r->value, c.r->first) << what;
      EXPECT_EQ(r->used, c.r->second) << what;
    }
  }
}

// A token too long to add must end the number, not wrap around into a small value.
TEST(ParseNumSeq, OverflowingTokenEndsTheNumber) {
  // 2^64 - 100 + 23: added to 100 it would wrap to 23.
  std::vector<std::string> t = {"one", "hundred", "18446744073709551539"};
  auto v = toks(t);
  auto r = parse_num_seq(v, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, 100u);
  EXPECT_EQ(r->used, 2u);

  std::vector<std::string> t2 = {"twenty", "18446744073709551615"};
  auto v2 = toks(t2);
  r = parse_num_seq(v2, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, 20u);
}

TEST(ParseRefAfterBook, Table) {
  using K = AfterBook::Kind;
  struct Case {
    const char* text;  // tokens after the book name
    std::uint64_t chapters;
    K kind;
    std::uint64_t chapter, verse;
    std::optional<std::uint64_t> end;
    std::size_t next;
  } cases[] = {
      {"one one nine", 150, K::chapter, 119, 0, std::nullopt, 3},
      {"one four verse six", 21, K::verse, 14, 6, std::nullopt, 4},
      {"three one six", 21, K::verse, 3, 1, 6, 3},
      {"two three", 150, K::verse, 2, 3, std::nullopt, 2},
      {"two three verse four", 150, K::verse, 23, 4, std::nullopt, 4},
      {"chapter number 5", 21, K::chapter, 5, 0, std::nullopt, 2},
      {"ch no 5 vs 2", 21, K::verse, 5, 2, std::nullopt, 5},
      {"no 5", 21, K::nothing, 0, 0, std::nullopt, 0},
      {"number 5", 21, K::nothing, 0, 0, std::nullopt, 0},
      {"3 16 to 18", 21, K::verse, 3, 16, 18, 4},
      {"3 16 to verse 18", 21, K::verse, 3, 16, std::nullopt, 2},
      {"3 16 and verse 18", 21, K::verse, 3, 16, std::nullopt, 2},
      {"3 and verse 16", 21, K::verse, 3, 16, std::nullopt, 4},
      {"3 verses 3 and 4", 21, K::verse, 3, 3, 4, 5},
      {"3 16 two 18", 21, K::verse, 3, 16, 18, 4},
      {"3 16 two", 21, K::verse, 3, 16, std::nullopt, 2},
      {"3 18 16", 21, K::verse, 3, 18, std::nullopt, 2},
      {"3 16 17", 21, K::verse, 3, 16, 17, 3},
      {"3 verse", 21, K::chapter, 3, 0, std::nullopt, 1},
      {"my words", 16, K::nothing, 0, 0, std::nullopt, 0},
      {"", 16, K::nothing, 0, 0, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    std::string norm = normalize(c.text);
    auto t = norm.empty() ? std::vector<std::string_view>{} : rewrite_tokens(norm);
    auto r = parse_ref_after_book(t, 0, c.chapters);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    if (r.kind == K::nothing) continue;
    EXPECT_EQ(r.chapter, c.chapter) << c.text;
    EXPECT_EQ(r.next, c.next) << c.text;
    if (r.kind == K::verse) {
      EXPECT_EQ(r.verse, c.verse) << c.text;
      EXPECT_EQ(r.end, c.end) << c.text;
    }
  }
}

TEST(AliasList, BuiltInTableOrder) {
  std::vector<std::string> names(BOOK_NAMES.begin(), BOOK_NAMES.end());
  auto list = build_alias_list(names);
  ASSERT_EQ(list.size(), 243u);
  std::size_t three = 0, two = 0, one = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto w = list[i].words.size();
    if (i < 2)
      EXPECT_EQ(w, 3u);
    else if (i < 87)
      EXPECT_EQ(w, 2u);
    else
      EXPECT_EQ(w, 1u);
    (w == 3 ? three : w == 2 ? two : one)++;
  }
  EXPECT_EQ(three, 2u);
  EXPECT_EQ(two, 85u);
  EXPECT_EQ(one, 156u);
  EXPECT_EQ(list[0].words, (std::vector<std::string>{"song", "of", "solomon"}));
  EXPECT_EQ(list[2].words, (std::vector<std::string>{"1", "samuel"}));
  EXPECT_EQ(list[87].words, (std::vector<std::string>{"genesis"}));
  EXPECT_EQ(STOP_WORDS.size(), 98u);
}

TEST(AliasList, TranslationNamesJoinTheirRow) {
  std::vector<std::string> names(BOOK_NAMES.begin(), BOOK_NAMES.end());
  names[0] = "Génesis";
  names[18] = "Salmos Sagrados";
  auto list = build_alias_list(names);
  ASSERT_EQ(list.size(), 245u);
  // Two-word names go with the two-word aliases, in book order: after the 30 two-word
  // aliases of 1 Samuel to 2 Chronicles, before those of 1 Corinthians.
  EXPECT_EQ(list[31].words, (std::vector<std::string>{"2", "chron"}));
  EXPECT_EQ(list[32].words, (std::vector<std::string>{"salmos", "sagrados"}));
  EXPECT_EQ(list[32].book, 18u);
  EXPECT_EQ(list[33].words, (std::vector<std::string>{"1", "corinthians"}));
  EXPECT_EQ(list[88].words, (std::vector<std::string>{"génesis"}));
  EXPECT_EQ(list[89].words, (std::vector<std::string>{"genesis"}));
}

TEST(OsaDistance, Table) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t d;
  } cases[] = {
      {"jhon", "john", 1}, {"genisis", "genesis", 1}, {"john", "john", 0},      {"ca", "abc", 3},
      {"abcd", "", 4},     {"romasn", "romans", 1},   {"kitten", "sitting", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(osa_distance(c.a, c.b, 10), c.d) << c.a << " " << c.b;
  EXPECT_GT(osa_distance("kitten", "sitting", 1), 1u);
  // Words longer than the rows kept on the stack.
  const std::string long_a = std::string(70, 'a') + "xy", long_b = std::string(70, 'a') + "yx";
  EXPECT_EQ(osa_distance(long_a, long_b, 10), 1u);
  EXPECT_EQ(osa_distance(long_a, std::string(72, 'a'), 10), 2u);
}

TEST(ParseRefs, Table) {
  const Engine& e = fixture::shared();
  struct Case {
    const char* text;
    const char* refs;
  } cases[] = {
      {"John 3:16", "42 3:16@0"},
      {"john three sixteen", "42 3:16@0"},
      {"JOHN 3 16", "42 3:16@0"},
      {"psalm one one nine", "18 119@0"},
      {"psalm twenty three", "18 23@0"},
      {"psalm two three verse four", "18 23:4@0"},
      {"psalm two three", "18 2:3@0"},
      {"john three one six", "42 3:1-6@0"},
      {"john 3 16 to 18", "42 3:16-18@0"},
      {"romans 8:28 through 30", "44 8:28-30@0"},
      {"john 3 16 to verse 18", "42 3:16@0"},
      {"john 3 verses 3 and 4", "42 3:3-4@0"},
      {"john 3 16 to 99", "42 3:16@0"},
      {"john 3 16 to 12", "42 3:16@0"},
      {"john 3 and verse 16", "42 3:16@0"},
      {"john chapter number 5", "42 5@0"},
      {"john 316", "42 3:16@0"},
      {"matthew 2819", "39 28:19@0"},
      {"john 111", ""},
      {"john 31", ""},
      {"jude 1 3", "64 1:3@0"},
      {"jude 3", "64 1:3@0"},
      {"jude verse 3", "64 1:3@0"},
      {"jude 1 3 to 5", "64 1:3-5@0"},
      {"jude 3 to 5", "64 1:3@0"},
      {"jude 1", "64 1@0"},
      {"jude 1 30", ""},
      {"jude 125", "64 1:25@0"},
      {"number 6 verse 24", "3 6:24@0"},
      {"the number 7 verse 3", ""},
      {"1st corinthians 13 4", "45 13:4@0"},
      {"first corinthians 13 4", "45 13:4@0"},
      {"john 3a", "42 3:8@0"},
      {"the book of ruth chapter 2", "7 2@1"},
      {"read chapter 3 of john", "42 3@0"},
      {"the third chapter of john", "42 3@0"},
      {"3rd chapter john", "42 3@0"},
      {"and now the fifth chapter of romans verse 8", "44 5:8@2"},
      {"chapter 3 of john", ""},
      {"the book of jude 3", ""},
      {"the book of jude verse 3", "64 1:3@3"},
      {"mark my words", ""},
      {"john 3 16 and john 3 16", "42 3:16@0"},
      {"genesis one hundred and one", "0 10:1@0"},
      {"", ""},
      {"?!...", ""},
      {"song of solomon 2 4", "21 2:4@0"},
      {"we read in john 3 16 and romans 8 28", "42 3:16@3; 44 8:28@7"},
      {"psalm 151", "18 15:1@0"},  // 1:51 is no verse, 15:1 is
      {"psalm 1 7", ""},
      {"john 3 99", ""},
      {"john 22", ""},
      {"revelation 22 21", "65 22:21@0"},
      {"1 john 4 8", "61 4:8@0"},
      {"one john 4 8", "61 4:8@0"},
      {"3 john 4", "63 1:4@0"},
      {"john 4 8", "42 4:8@0"},
      // "psalm one hundred" then a digit string that would wrap around to 23
      {"psalm one hundred 18446744073709551539", ""},
      {"psalm 18446744073709551539", ""},
      {"psalm 99999999999999999999999", ""},
      {"genesis 1 1 18446744073709551615", "0 1:1@0"},
      // Digits said one by one are a chapter; typed with punctuation they are chapter:verse.
      {"psalm 1 1 2", "18 112@0"},
      {"Psalm 1:1-2", "18 1:1-2@0"},
      {"Ps 1,1-6", "18 1:1-6@0"},
      {"psalm 1.4.5", "18 1:4-5@0"},
      {"psalm 1 1, 2", "18 1:1-2@0"},
      {"psalm 2 3, verse 4", "18 23:4@0"},
      {"John 1:4 verse 6", "42 1:4@0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(e.parse_refs(c.text)), c.refs) << c.text;
}

// "no" and "number" are skipped after a chapter keyword only; elsewhere they are ordinary
// speech and a number after them names no chapter.
TEST(ParseRefs, NoAndNumberOnlyAfterAChapterKeyword) {
  const Engine& e = fixture::shared();
  struct Case {
    const char* text;
    const char* hits;
  } cases[] = {
      {"mark no one", ""},
      {"john no 5", ""},
      {"the song no one sang", ""},
      {"john number 5", ""},
      {"there is no 1 like him in psalm no 23", ""},
      {"romans no 8 28", ""},
      {"john chapter no 5", "John 5@0"},
      {"john chapter number 5", "John 5@0"},
      {"mark chapter no one", "Mark 1@0"},
      {"john ch no 5 vs 2", "John 5:2@0"},
      {"psalm chapter no twenty three verse 4", "Psalm 23:4@0"},
      {"the book of ruth chapter no 2", "Ruth 2@1"},
      {"psalm 23 no 4", "Psalm 23@0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(e.lookup(c.text)), c.hits) << c.text;
}

// A number that starts a book name belongs to that book: never a verse, end or chapter of the
// reference before it, also when the book's own reference is not valid.
TEST(ParseRefs, BookOrdinalIsNoNumberOfTheReferenceBefore) {
  const Engine& e = fixture::shared();
  struct Case {
    const char* text;
    const char* hits;
  } cases[] = {
      {"psalm 23 2 kings 26", "Psalm 23@0"},  // 2 Kings has 25 chapters
      {"psalm 23 second kings 26", "Psalm 23@0"},
      {"psalm 23 2nd kings 26", "Psalm 23@0"},
      {"psalm 23 ii kings 26", "Psalm 23@0"},
      {"jude 2 john 14", ""},  // 2 John has 13 verses
      {"jude 3 john 15", ""},
      {"jude 1 3 john 15", "Jude@0"},
      {"jude first john", ""},
      {"psalm twenty two kings 5 3", "Psalm 20@0; 2 Kings 5:3@2"},
      {"romans 8 1 john 4 8", "Romans 8@0; 1 John 4:8@2"},
      {"psalm 23 first john 4 8", "Psalm 23@0; 1 John 4:8@2"},
      {"john 3 1 to 2 kings 5 3", "John 3:1@0; 2 Kings 5:3@4"},
      {"psalm 1 2 kings 5 3", "Psalm 1@0; 2 Kings 5:3@2"},  // not spoken digits 12
      {"the third chapter of john 2 kings 5 3", "John 3@0; 2 Kings 5:3@5"},
      {"jude 2 john 13", "2 John 13@1"},
      // Not misheard either: the rest of a book name after its ordinal is never "corrected".
      {"2 kings 8 60", ""},  // 1 Kings 8 has 66 verses, 2 Kings 8 has 29
      {"2nd Kings 8:60", ""},
      // Numbers that start no book name still read as before.
      {"psalm 23 2", "Psalm 23:2@0"},
      {"psalm 23 2 3", "Psalm 23:2-3@0"},
      {"psalm 23 2 to 4", "Psalm 23:2-4@0"},
      {"jude 2", "Jude 2@0"},
      {"kings 8 60", "1 Kings 8:60@0"},  // a lone "kings" is still heard as 1 Kings
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(e.lookup(c.text)), c.hits) << c.text;
}

TEST(ParseRefs, ChapterTooBigForThirtyTwoBitsIsNotWrapped) {
  // 2^32 + 3 must not become chapter 3.
  EXPECT_EQ(fmt(fixture::shared().parse_refs("john 4294967299")), "");
  EXPECT_EQ(fmt(fixture::shared().parse_refs("john 4294967299 16")), "");
}

TEST(CorrectBookNames, Table) {
  const Engine& e = fixture::shared();
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"jhon 3 16", "john 3 16"},
      {"genisis 1 1", "genesis 1 1"},
      {"the people said", "the people said"},
      {"Romasn 8:28!", "romans 8:28!"},  // only the word changes
      {"Pslam 1:1-2", "psalm 1:1-2"},
      {"read (Jhon 3:16)", "read (john 3:16)"},
      {"Ésaïe 53 jhon 3 16", "Ésaïe 53 john 3 16"},
      {"phillipeans 4 13", "phillipians 4 13"},  // the nearest alias spelling
      {"deutoronomy 6 4", "deuteronomy 6 4"},    // two edits in a long word
      {"jhon said nothing", "jhon said nothing"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(e.correct_book_names(c.in), c.out) << c.in;
}

TEST(CorrectBookNames, LongPastesFindTheSameCorrection) {
  // Long texts are first tried in a window around each near-miss word; the answer must be the
  // one the whole text gives.
  const Engine& e = fixture::shared();
  std::string filler;
  for (int i = 0; i < 120; ++i) filler += "grace upon grace and mercy ";  // 600 words, no reference
  struct Case {
    std::string in, out;
  } cases[] = {
      {filler + "jhon 3 16 " + filler, filler + "john 3 16 " + filler},
      {"jhon 3 16 " + filler, "john 3 16 " + filler},
      {filler + "deutoronomy chapter six verse four", filler + "deuteronomy chapter six verse four"},
      {filler + "jhon said nothing " + filler, filler + "jhon said nothing " + filler},
  };
  for (auto& c : cases) {
    EXPECT_EQ(e.correct_book_names(c.in), c.out) << c.in.substr(0, 60);
  }
}

// The window tried first in a long text must hold every phrase the corrected name completes,
// the longest being the second pass's "chapter <number of four words> of <book>".
TEST(CorrectBookNames, LongTextsFindWhatShortOnesFind) {
  const Engine& e = fixture::shared();
  std::string filler;
  for (int i = 0; i < 50; ++i) filler += "grace upon grace and mercy ";  // 250 words, no reference
  struct Case {
    const char* text;
    const char* labels;  // of the short text; positions differ in the long one
  } cases[] = {
      {"read chapter one hundred and nineteen of pslams", "Psalm 119"},
      {"read chapter one hundred and nineteen of pslams and then jhon 3 16", "Psalm 119"},
      {"read chapter number one hundred and nineteen of of pslams", "Psalm 119"},
      {"so the one hundred and nineteenth chapter of of pslams", ""},  // no number reads that far
      {"the third chapter of jhon", "John 3"},
      {"and now the fifth chapter of romasn verse 8", "Romans 5:8"},
      {"read chapter twenty three of pslams verse one hundred and one", ""},  // 23 has 6 verses
      {"jhon chapter three verse sixteen through eighteen", "John 3:16-18"},
      {"in the gospel of jhon chapter 3 verses 16 through 18", "John 3:16-18"},
  };
  auto labels = [](const std::vector<VerseHit>& hits) {
    std::string s;
    for (const auto& h : hits) s += (s.empty() ? "" : "; ") + h.label;
    return s;
  };
  for (const auto& c : cases) {
    ASSERT_EQ(labels(e.lookup(c.text)), c.labels) << c.text;
    for (const std::string& long_text :
         {filler + c.text + " " + filler, filler + c.text, std::string(c.text) + " " + filler}) {
      EXPECT_EQ(labels(e.lookup(long_text)), c.labels) << c.text;
    }
  }
}

TEST(CorrectBookNames, MisheardNamesKeepTheTypedForm) {
  const Engine& e = fixture::shared();
  struct Case {
    const char* text;
    const char* hits;
  } cases[] = {
      {"Psalm 1:1-2", "Psalm 1:1-2@0"},
      {"Pslam 1:1-2", "Psalm 1:1-2@0"},
      {"pslam 1 1 2", "Psalm 112@0"},  // said aloud, digit by digit, as with the right name
      {"John 1:1 verse 2", "John 1:1@0"},
      {"Jhon 1:1 verse 2", "John 1:1@0"},
      {"Isiah 1:4 verse 6", "Isaiah 1:4@0"},
      {"Genisis 1:2 verse 3", "Genesis 1:2@0"},
      {"Jerimiah 2:3, 4", "Jeremiah 2:3-4@0"},
      {"Ezekial 1.1-2", "Ezekiel 1:1-2@0"},
      {"We read (Pslam 2:3), verse 4.", "Psalm 2:3@2"},
      // Nothing with the right name, so nothing with the misheard one: the exact name is never
      // "corrected" into a text that reads the digits one by one.
      {"Psalm 1:0-9", ""},
      {"Pslam 1:0-9", ""},
      {"John 1:0 verse 4", "John 1@0"},
      {"Jhon 1:0 verse 4", "John 1@0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(e.lookup(c.text)), c.hits) << c.text;
}

// Whatever a text means with the right book name it means with a misheard one: the same hits at
// the same positions, over every form and many numbers, the small ones that can also be read
// digit by digit included.
TEST(CorrectBookNames, MisheardNameMeansWhatTheRightOneMeans) {
  const Engine& e = fixture::shared();
  const std::pair<const char*, const char*> names[] = {
      {"Psalm", "Pslam"},       {"John", "Jhon"},
      {"Isaiah", "Isiah"},      {"Genesis", "Genisis"},
      {"Jeremiah", "Jerimiah"}, {"Ezekiel", "Ezekial"},
      {"Romans", "Romasn"},     {"Matthew", "Mathew"},
      {"Exodus", "Exodis"},     {"Deuteronomy", "Deutoronomy"},
      {"Joshua", "Joshue"},     {"Proverbs", "Proverb"},
      {"Daniel", "Danial"},     {"Hosea", "Hosia"},
      {"Mark", "Mrak"},         {"Luke", "Luek"},
      {"Acts", "Akts"},         {"Galatians", "Galations"},
      {"Hebrews", "Hebrwes"},   {"Revelation", "Revelaton"},
      {"1 John", "1 Jhon"},     {"Jude", "Jdue"},
      {"Philemon", "Philemom"}, {"Lamentations", "Lamentatons"},
  };
  using Form = std::function<std::string(const std::string&, unsigned, unsigned, unsigned)>;
  auto n = [](unsigned v) { return std::to_string(v); };
  const Form forms[] = {
      [&](const std::string& b, unsigned c, unsigned v, unsigned x) {
        return b + " " + n(c) + ":" + n(v) + "-" + n(x);
      },
      [&](const std::string& b, unsigned c, unsigned v, unsigned x) {
        return b + " " + n(c) + ":" + n(v) + ", " + n(x);
      },
      [&](const std::string& b, unsigned c, unsigned v, unsigned x) {
        return b + " " + n(c) + "." + n(v) + "-" + n(x);
      },
      [&](const std::string& b, unsigned c, unsigned v, unsigned x) {
        return b + " " + n(c) + ":" + n(v) + " verse " + n(x);
      },
      [&](const std::string& b, unsigned c, unsigned v, unsigned x) {
        return b + " " + n(c) + " " + n(v) + " " + n(x);
      },
      [&](const std::string& b, unsigned c, unsigned v, unsigned) { return b + " " + n(c) + n(v); },
  };
  std::mt19937 rng(9);
  std::size_t pairs = 0, found = 0;
  for (const auto& [right, misheard] : names) {
    for (const Form& form : forms) {
      for (int k = 0; k < 40; ++k) {
        // Half of them single digits, which spoken text may read one by one; the rest anywhere
        // from 0 to past the end of most books and chapters.
        const unsigned top = k < 20 ? 10 : 160;
        std::uniform_int_distribution<unsigned> d(0, top - 1);
        const unsigned c = d(rng), v = d(rng), x = d(rng);
        const std::string with_right = form(right, c, v, x), with_misheard = form(misheard, c, v, x);
        const std::string want = fmt(e.lookup(with_right));
        ASSERT_EQ(fmt(e.lookup(with_misheard)), want) << with_misheard << " vs " << with_right;
        ++pairs;
        found += want.empty() ? 0 : 1;
      }
    }
  }
  EXPECT_GE(pairs, 5000u);
  EXPECT_GE(found, pairs / 3);  // most texts mean something, so the property is not about empty lists
}

// Every alias of the table, in any of its spoken or written forms, finds its own book.
TEST(ParseRefs, EveryAliasFindsItsBook) {
  const Engine& e = fixture::shared();
  for (const auto& a : BOOK_ALIASES) {
    for (const std::string& text : {std::string(a.alias) + " 1 1", "Read " + std::string(a.alias) + " 1:1-2 today"}) {
      auto refs = e.parse_refs(text);
      ASSERT_FALSE(refs.empty()) << text;
      EXPECT_EQ(refs[0].book, a.book) << text;
      EXPECT_EQ(refs[0].chapter, 1u) << text;
      EXPECT_EQ(refs[0].verse, 1u) << text;
    }
  }
}

TEST(ParseRefs, OrdinalForms) {
  const Engine& e = fixture::shared();
  struct Case {
    const char* text;
    const char* refs;
  } cases[] = {
      {"first john 4 8", "61 4:8@0"},
      {"i john 4 8", "61 4:8@0"},
      {"1john 4 8", "61 4:8@0"},
      {"1 jn 4 8", "61 4:8@0"},
      {"second kings 2 11", "11 2:11@0"},
      {"ii samuel 7 12", "9 7:12@0"},
      {"2nd timothy 3 16", "54 3:16@0"},
      {"3rd john 4", "63 1:4@0"},
      {"two corinthians 5 17", "46 5:17@0"},
      {"three john verse 2", "63 1:2@0"},
      {"one thessalonians 4 16", "51 4:16@0"},
      {"first samuel seventeen", "8 17@0"},
      {"1 peter five seven", "59 5:7@0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(e.parse_refs(c.text)), c.refs) << c.text;
}
