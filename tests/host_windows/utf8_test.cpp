#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel::host {
namespace {

struct Utf8Case {
  const char* name;
  const wchar_t* text;
  std::string expected;
};

class ToUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(ToUtf8Test, Converts) { EXPECT_EQ(ToUtf8(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Texts, ToUtf8Test,
    testing::Values(
        Utf8Case{"absent", nullptr, ""}, Utf8Case{"empty", L"", ""},
        Utf8Case{"ascii", L"orvel://course/7", "orvel://course/7"},
        Utf8Case{"persian", L"\x0633\x0644\x0627\x0645",
                 "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},
        Utf8Case{"surrogate_pair", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        Utf8Case{"unpaired_high_surrogate", L"a\xD800" L"b", ""},
        Utf8Case{"unpaired_low_surrogate_at_end", L"abc\xDC00", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct Utf16Case {
  const char* name;
  const char* text;
  std::wstring expected;
};

class ToUtf16Test : public testing::TestWithParam<Utf16Case> {};

TEST_P(ToUtf16Test, Converts) {
  EXPECT_EQ(ToUtf16(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ToUtf16Test,
    testing::Values(Utf16Case{"absent", nullptr, L""}, Utf16Case{"empty", "", L""},
                    Utf16Case{"ascii", "Orvel", L"Orvel"},
                    Utf16Case{"persian", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
                              L"\x0633\x0644\x0627\x0645"},
                    Utf16Case{"four_bytes", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
                    Utf16Case{"cut_sequence", "a\xD8", L""},
                    Utf16Case{"stray_continuation_byte",
                              "\x80"
                              "b",
                              L""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsValidUtf8Test, AcceptsWellFormedTextAndNothingElse) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ascii", "orvel://open/courses/12", true},
      {"persian", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", true},
      {"U+0080, the first of two bytes", "\xC2\x80", true},
      {"U+07FF", "\xDF\xBF", true},
      {"U+0800, the first of three", "\xE0\xA0\x80", true},
      {"U+D7FF, below the surrogates", "\xED\x9F\xBF", true},
      {"U+E000, above them", "\xEE\x80\x80", true},
      {"U+FFFF", "\xEF\xBF\xBF", true},
      {"U+10000, the first of four", "\xF0\x90\x80\x80", true},
      {"U+10FFFF, the last", "\xF4\x8F\xBF\xBF", true},
      {"latin-1", "caf\xE9", false},
      {"stray continuation",
       "a\x80"
       "b",
       false},
      {"overlong slash, two bytes", "\xC0\xAF", false},
      {"overlong, C1", "\xC1\xBF", false},
      {"overlong, three bytes", "\xE0\x9F\xBF", false},
      {"overlong, four bytes", "\xF0\x8F\xBF\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"FF", "\xFF", false},
      {"missing continuation", "\xC3\x28", false},
      {"cut short at the end", "ab\xE0\xA0", false},
      {"cut short, four bytes", "\xF0\x9F\x98", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
}

}  // namespace
}  // namespace orvel::host
