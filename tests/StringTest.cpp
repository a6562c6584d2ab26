/*
 * Checks BString as a counted byte buffer. Contents are compared through Bytes(), which copies
 * Length() bytes so that embedded NULs count, while separate checks look at the terminator behind
 * them. Within a test, later steps work on the text earlier ones left, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "kits/String.h"

namespace {

std::string
Bytes(const BString& text)
{
	return std::string(text.String(), static_cast<size_t>(text.Length()));
}

}  // namespace


TEST(StringTest, HoldsAnyByteAndStaysTerminated)
{
	BString text;
	EXPECT_STREQ(text.String(), "");
	text.Append("a\0b", 3);
	text.Append("\xff", 1);
	EXPECT_EQ(text.Length(), 4);
	EXPECT_EQ(Bytes(text), std::string("a\0b\xff", 4));
	EXPECT_EQ(text.String()[text.Length()], '\0');
	EXPECT_EQ(text.FindFirst('b'), 2);
	EXPECT_EQ(text.FindFirst('\0'), 1);

	text.Truncate(1);
	EXPECT_EQ(Bytes(text), "a");
	EXPECT_EQ(text.String()[1], '\0');
	text.MakeEmpty();
	EXPECT_TRUE(text.IsEmpty());
	EXPECT_STREQ(text.String(), "");
}


TEST(StringTest, FindsAndRemoves)
{
	BString text("Jane (home) <jane@example.com>");
	EXPECT_EQ(text.FindFirst('('), 5);
	// The second argument is where the search starts; the result still counts from the start of
	// the text.
	EXPECT_EQ(text.FindFirst(')', 6), 10);
	EXPECT_EQ(text.FindFirst('x', 100), -1);
	EXPECT_EQ(text.FindFirst("jane"), 13);
	EXPECT_EQ(text.FindFirst("jane", 14), -1);
	EXPECT_EQ(text.FindLast('>'), text.Length() - 1);
	EXPECT_EQ(BString().FindLast('>'), -1);

	text.Remove(4, 8);
	EXPECT_EQ(Bytes(text), "Jane<jane@example.com>");
	// The count may run past the end: only 18 bytes follow index 4, and all go.
	text.Remove(4, 1000);
	EXPECT_EQ(Bytes(text), "Jane");
	text.Remove(10, 2);
	text.Remove(0, 0);
	EXPECT_EQ(Bytes(text), "Jane");
}


TEST(StringTest, ReplacesEveryByteOfASet)
{
	BString text("a/b\\c<d>e");
	// The first argument is a set of single bytes, not a substring.
	text.ReplaceSet("/\\<>", "-");
	EXPECT_EQ(Bytes(text), "a-b-c-d-e");
	text.ReplaceSet("-", "::");
	EXPECT_EQ(Bytes(text), "a::b::c::d::e");
}


TEST(StringTest, CopiesAndAppendsPartsOfItself)
{
	BString text("abcdef");
	// The source lies in the string's own buffer, which growing may move.
	text.Append(text.String() + 2, 3);
	EXPECT_EQ(Bytes(text), "abcdefcde");
	text.SetTo(text.String() + 6, 3);
	EXPECT_EQ(Bytes(text), "cde");

	BString copy(text);
	copy += "!";
	EXPECT_EQ(Bytes(text), "cde");
	BString moved(std::move(copy));
	EXPECT_EQ(Bytes(moved), "cde!");
	EXPECT_TRUE(copy.IsEmpty());

	moved.Prepend("\r\n", 2);
	EXPECT_EQ(Bytes(moved), "\r\ncde!");
	// Making room at the front shifts the very bytes being copied, "cde" at offset 2.
	moved.Prepend(moved.String() + 2, 3);
	EXPECT_EQ(Bytes(moved), "cde\r\ncde!");
	BString empty;
	empty.Prepend("ab", 2);
	EXPECT_EQ(Bytes(empty), "ab");
}


TEST(StringTest, GrowsToLargeSizes)
{
	BString text;
	std::string expected;
	for (int i = 0; i < 100000; i++) {
		text.Append("0123456789", 10);
		expected += "0123456789";
	}
	EXPECT_EQ(Bytes(text), expected);
	// 5000 bytes, the dash and the digit make 5002.
	EXPECT_EQ(FormatString("%s-%d", std::string(5000, 'x').c_str(), 7).Length(), 5002);
}
