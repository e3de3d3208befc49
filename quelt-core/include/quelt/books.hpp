// The fixed book tables of the scripture engine: English names, OSIS codes and the alias
// table (one row per book, full name first) that reference parsing and OpenSong imports use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quelt {

// Valid book indexes run from 0 to 65. The two arrays below write 66 out instead of using this
// constant, so a change here does not resize them.
inline constexpr std::size_t BOOK_COUNT = 66;

// The position is the book's index, the same number that OSIS_BOOKS and BookAlias::book use, so
// the order must agree in all three tables: index 42 is John here, "John" there and the row of
// "john" among the aliases. A missing name would still compile and leave an empty view at the end,
// with every later book shifted by one. The views point at string literals, so they stay valid for
// the whole run.
inline constexpr std::array<std::string_view, 66> BOOK_NAMES = {
    "Genesis", "Exodus", "Leviticus", "Numbers", "Deuteronomy", "Joshua", "Judges", "Ruth",
    "1 Samuel", "2 Samuel", "1 Kings", "2 Kings", "1 Chronicles", "2 Chronicles", "Ezra",
    "Nehemiah", "Esther", "Job", "Psalms", "Proverbs", "Ecclesiastes", "Song of Solomon",
    "Isaiah", "Jeremiah", "Lamentations", "Ezekiel", "Daniel", "Hosea", "Joel", "Amos",
    "Obadiah", "Jonah", "Micah", "Nahum", "Habakkuk", "Zephaniah", "Haggai", "Zechariah",
    "Malachi", "Matthew", "Mark", "Luke", "John", "Acts", "Romans", "1 Corinthians",
    "2 Corinthians", "Galatians", "Ephesians", "Philippians", "Colossians", "1 Thessalonians",
    "2 Thessalonians", "1 Timothy", "2 Timothy", "Titus", "Philemon", "Hebrews", "James",
    "1 Peter", "2 Peter", "1 John", "2 John", "3 John", "Jude", "Revelation"};

// Same order as BOOK_NAMES, so one index serves both: 8 is "1 Samuel" and "1Sam". The codes are
// written without blanks and with capitals, and some differ by little, such as "Phil" (49) and
// "Phlm" (56). Lowering the case of a code does not always give an alias: "1Kgs" becomes "1kgs",
// while the alias table holds "1 kgs" and "1kg". Code that reads OSIS ids should therefore compare
// with this table.
inline constexpr std::array<std::string_view, 66> OSIS_BOOKS = {
    "Gen",   "Exod",  "Lev",    "Num",    "Deut", "Josh", "Judg", "Ruth", "1Sam", "2Sam",
    "1Kgs",  "2Kgs",  "1Chr",   "2Chr",   "Ezra", "Neh",  "Esth", "Job",  "Ps",   "Prov",
    "Eccl",  "Song",  "Isa",    "Jer",    "Lam",  "Ezek", "Dan",  "Hos",  "Joel", "Amos",
    "Obad",  "Jonah", "Mic",    "Nah",    "Hab",  "Zeph", "Hag",  "Zech", "Mal",  "Matt",
    "Mark",  "Luke",  "John",   "Acts",   "Rom",  "1Cor", "2Cor", "Gal",  "Eph",  "Phil",
    "Col",   "1Thess", "2Thess", "1Tim",  "2Tim", "Titus", "Phlm", "Heb", "Jas",  "1Pet",
    "2Pet",  "1John", "2John",  "3John",  "Jude", "Rev"};

// One alias of one book (0-based index). Rows are contiguous and in book order; within a
// row the aliases keep their table order, the book's full name first.
struct BookAlias {
    // Lower case, with single blanks between words, so text has to be brought to that form before
    // it is compared. A name of several words is one alias, as in "song of solomon", and a
    // numbered book has its number inside the alias, as in "1 samuel".
    std::string_view alias;
    // Eight bits are plenty for 0 to 65. Convert it to a wider integer before streaming it,
    // because a stream prints this type as a character.
    std::uint8_t book;
};

// The bound must equal the number of entries: one too many does not compile, but one too few
// leaves a last entry with an empty alias and book 0, which is Genesis. No alias stands under two
// books, so an exact match names one book. An alias can still be the end of a longer one: "first
// john" is book 61, yet its last word alone is book 42, so a search has to consider the words
// before it. Common misspellings such as "habakuk" are entries of their own and lead to the same
// index as the right spelling.
inline constexpr std::array<BookAlias, 243> BOOK_ALIASES = {{
    {"genesis", 0}, {"gen", 0}, {"ge", 0},
    {"exodus", 1}, {"exo", 1}, {"ex", 1},
    {"leviticus", 2}, {"lev", 2}, {"lv", 2},
    {"numbers", 3}, {"num", 3}, {"nm", 3},
    {"deuteronomy", 4}, {"deut", 4}, {"dt", 4},
    {"joshua", 5}, {"josh", 5}, {"jos", 5},
    {"judges", 6}, {"judg", 6},
    {"ruth", 7}, {"rth", 7},
    {"1 samuel", 8}, {"first samuel", 8}, {"one samuel", 8}, {"1sam", 8}, {"i samuel", 8}, {"1sa", 8}, {"1 sm", 8},
    {"2 samuel", 9}, {"second samuel", 9}, {"two samuel", 9}, {"2sam", 9}, {"ii samuel", 9}, {"2sa", 9}, {"2 sm", 9},
    {"1 kings", 10}, {"first kings", 10}, {"one kings", 10}, {"1kings", 10}, {"i kings", 10}, {"1 kgs", 10}, {"1kg", 10},
    {"2 kings", 11}, {"second kings", 11}, {"two kings", 11}, {"2kings", 11}, {"ii kings", 11}, {"2 kgs", 11}, {"2kg", 11},
    {"1 chronicles", 12}, {"first chronicles", 12}, {"one chronicles", 12}, {"1chron", 12}, {"i chronicles", 12}, {"1 chron", 12}, {"1chr", 12},
    {"2 chronicles", 13}, {"second chronicles", 13}, {"two chronicles", 13}, {"2chron", 13}, {"ii chronicles", 13}, {"2 chron", 13}, {"2chr", 13},
    {"ezra", 14}, {"ezr", 14},
    {"nehemiah", 15}, {"neh", 15},
    {"esther", 16}, {"esth", 16}, {"est", 16},
    {"job", 17},
    {"psalms", 18}, {"psalm", 18}, {"ps", 18}, {"psa", 18},
    {"proverbs", 19}, {"prov", 19}, {"prv", 19},
    {"ecclesiastes", 20}, {"eccl", 20}, {"eccles", 20}, {"ec", 20}, {"ecclesiast", 20}, {"ecclesiastics", 20}, {"ecclesiates", 20},
    {"song of solomon", 21}, {"song of songs", 21}, {"songs", 21}, {"sos", 21}, {"canticles", 21}, {"song", 21},
    {"isaiah", 22}, {"isa", 22},
    {"jeremiah", 23}, {"jer", 23},
    {"lamentations", 24}, {"lam", 24},
    {"ezekiel", 25}, {"ezek", 25}, {"eze", 25},
    {"daniel", 26}, {"dan", 26},
    {"hosea", 27}, {"hos", 27},
    {"joel", 28},
    {"amos", 29},
    {"obadiah", 30}, {"obad", 30}, {"ob", 30},
    {"jonah", 31}, {"jon", 31},
    {"micah", 32}, {"mic", 32},
    {"nahum", 33}, {"nah", 33},
    {"habakkuk", 34}, {"hab", 34}, {"habakuk", 34}, {"habbakuk", 34}, {"habbakkuk", 34},
    {"zephaniah", 35}, {"zeph", 35}, {"zephania", 35}, {"zephenia", 35},
    {"haggai", 36}, {"hag", 36},
    {"zechariah", 37}, {"zech", 37}, {"zec", 37},
    {"malachi", 38}, {"mal", 38},
    {"matthew", 39}, {"matt", 39}, {"mat", 39}, {"mt", 39},
    {"mark", 40}, {"mrk", 40}, {"mk", 40},
    {"luke", 41}, {"luk", 41}, {"lk", 41},
    {"john", 42}, {"jn", 42}, {"joh", 42},
    {"acts", 43}, {"act", 43},
    {"romans", 44}, {"rom", 44}, {"roms", 44}, {"rm", 44},
    {"1 corinthians", 45}, {"first corinthians", 45}, {"one corinthians", 45}, {"1cor", 45}, {"i corinthians", 45}, {"1 cor", 45},
    {"2 corinthians", 46}, {"second corinthians", 46}, {"two corinthians", 46}, {"2cor", 46}, {"ii corinthians", 46}, {"2 cor", 46},
    {"galatians", 47}, {"gal", 47},
    {"ephesians", 48}, {"eph", 48},
    {"philippians", 49}, {"phil", 49}, {"php", 49}, {"phillipians", 49}, {"philipians", 49},
    {"colossians", 50}, {"col", 50},
    {"1 thessalonians", 51}, {"first thessalonians", 51}, {"one thessalonians", 51}, {"1thess", 51}, {"i thessalonians", 51}, {"1 thess", 51},
    {"2 thessalonians", 52}, {"second thessalonians", 52}, {"two thessalonians", 52}, {"2thess", 52}, {"ii thessalonians", 52}, {"2 thess", 52},
    {"1 timothy", 53}, {"first timothy", 53}, {"one timothy", 53}, {"1tim", 53}, {"i timothy", 53}, {"1 tim", 53},
    {"2 timothy", 54}, {"second timothy", 54}, {"two timothy", 54}, {"2tim", 54}, {"ii timothy", 54}, {"2 tim", 54},
    {"titus", 55}, {"tit", 55},
    {"philemon", 56}, {"philem", 56}, {"phlm", 56},
    {"hebrews", 57}, {"heb", 57},
    {"james", 58}, {"jas", 58}, {"jm", 58},
    {"1 peter", 59}, {"first peter", 59}, {"one peter", 59}, {"1pet", 59}, {"i peter", 59}, {"1 pet", 59}, {"1 pt", 59},
    {"2 peter", 60}, {"second peter", 60}, {"two peter", 60}, {"2pet", 60}, {"ii peter", 60}, {"2 pet", 60}, {"2 pt", 60},
    {"1 john", 61}, {"first john", 61}, {"one john", 61}, {"1john", 61}, {"i john", 61}, {"1 jn", 61},
    {"2 john", 62}, {"second john", 62}, {"two john", 62}, {"2john", 62}, {"ii john", 62},
    {"3 john", 63}, {"third john", 63}, {"three john", 63}, {"3john", 63}, {"iii john", 63},
    {"jude", 64}, {"jud", 64},
    {"revelation", 65}, {"rev", 65}, {"revelations", 65},
}};

}  // namespace quelt
