/*
 * Checks UTF-8 to UTF-16 conversion both ways, including text beyond the Basic Multilingual Plane,
 * empty text, and ill-formed input that becomes replacement characters.
 */
#include "wide_text.h"

#include <gtest/gtest.h>

namespace {

using shell::windows::to_utf8;
using shell::windows::to_wide;

TEST(WideText, RoundTripsEveryPlane) {
    const std::string text = "C:\\Users\\J\xc3\xbcrgen\\\xe6\xb8\xb8\xe6\x88\x8f \xf0\x9f\x8e\xae";
    const std::wstring wide = to_wide(text);
    EXPECT_EQ(wide, L"C:\\Users\\J\u00fcrgen\\\u6e38\u620f \U0001F3AE");
    EXPECT_EQ(to_utf8(wide), text);
}

TEST(WideText, IllFormedInputBecomesReplacementCharacters) {
    // The literal is split so that the \xff escape does not take the b as another hex digit.
    EXPECT_EQ(to_wide("a\xff" "b"), L"a\ufffdb");
    const wchar_t lone_surrogate[] = {L'x', static_cast<wchar_t>(0xD800), L'y', 0};
    EXPECT_EQ(to_utf8(lone_surrogate), "x\xef\xbf\xbdy");
    EXPECT_EQ(to_wide(""), L"");
    EXPECT_EQ(to_utf8(L""), "");
}

}  // namespace
