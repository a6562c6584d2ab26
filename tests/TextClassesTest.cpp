// The byte classes of text/Ascii.h and text/Escaping.h, held against the C library's own in the
// "C" locale, and the UTF-8 boundaries and control tests of text/Utf8.h at
// every position and around every character they pick out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/Ascii.h"
#include "text/Escaping.h"
#include "text/Utf8.h"

namespace {

// The UTF-8 form of a code point below U+110000.
std::string
Encoded(uint32_t codePoint)
{
	std::string bytes;
	if (codePoint < 0x80) {
		bytes += static_cast<char>(codePoint);
	} else if (codePoint < 0x800) {
		bytes += static_cast<char>(0xC0 | (codePoint >> 6));
		bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
	} else if (codePoint < 0x10000) {
		bytes += static_cast<char>(0xE0 | (codePoint >> 12));
		bytes += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
		bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
	} else {
		bytes += static_cast<char>(0xF0 | (codePoint >> 18));
		bytes += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
		bytes += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
		bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
	}
	return bytes;
}

}  // namespace


// Every byte, against <cctype> in the "C" locale (the programs never change
// it); a byte of 0x80 or above is in no class.
TEST(TextClassesTest, ClassesEveryByteAsTheCLocaleDoes)
{
	for (int value = 0; value < 256; value++) {
		SCOPED_TRACE(value);
		char byte = static_cast<char>(value);
		EXPECT_EQ(IsDigit(byte), isdigit(value) != 0);
		EXPECT_EQ(IsUpperCaseLetter(byte), isupper(value) != 0);
		EXPECT_EQ(IsLowerCaseLetter(byte), islower(value) != 0);
		EXPECT_EQ(IsLetter(byte), isalpha(value) != 0);
		EXPECT_EQ(IsBlank(byte), isblank(value) != 0);
		EXPECT_EQ(IsWhiteSpace(byte), isspace(value) != 0);
		EXPECT_EQ(IsControlByte(byte), iscntrl(value) != 0 && value != 0x7F);
		EXPECT_EQ(IsAsciiControl(byte), iscntrl(value) != 0);
		EXPECT_EQ(IsPlainAscii(byte), isprint(value) != 0 && byte != '"' && byte != '\\');
		EXPECT_EQ(ToLowerCase(byte), static_cast<char>(tolower(value)));
		EXPECT_EQ(ToUpperCase(byte), static_cast<char>(toupper(value)));
		int expected = -1;
		if (isxdigit(value))
			expected = static_cast<int>(strtol(std::string(1, byte).c_str(), nullptr, 16));
		EXPECT_EQ(HexDigitValue(byte), expected);
	}
	for (int digit = 0; digit < 16; digit++)
		EXPECT_EQ(HexDigitValue(kHexDigits[digit]), digit);
	EXPECT_EQ(std::string(kHexDigits), "0123456789abcdef");
}


TEST(TextClassesTest, TrimsTrailingControlBytes)
{
	struct TrimCase {
		std::string bytes;
		size_t kept;
	} const cases[] = {
		{"", 0},
		{"text", 4},
		{"text\n", 4},
		{"text\r\n", 4},
		{"text \t\r\r\n", 5},  // the space stays
		{std::string("text\0\x1f", 6), 4},
		{"text\x7f", 5},  // DEL is no control byte here
		{"text\xc2\x85", 6},  // nor is a C1 control
		{"\t\r\n", 0},
		{"\ttext", 5},  // only trailing ones go
	};
	for (const TrimCase& testCase : cases) {
		SCOPED_TRACE(testCase.bytes);
		const char* start = testCase.bytes.data();
		EXPECT_EQ(EndWithoutTrailingControls(start, start + testCase.bytes.size()),
			start + testCase.kept);
	}
}


// A cut at every position of a text of one-, two-, three- and four-byte
// characters ends at the start of the character it would split.
TEST(TextClassesTest, BacksUpToACharacterStartAtEveryPosition)
{
	std::string text;
	std::vector<size_t> starts;
	for (uint32_t codePoint : {0x61u, 0xE9u, 0x20ACu, 0x1F600u, 0x7Au, 0x10FFFFu, 0x80u}) {
		starts.push_back(text.size());
		text += Encoded(codePoint);
	}
	starts.push_back(text.size());

	for (size_t position = 0; position <= text.size(); position++) {
		SCOPED_TRACE(position);
		size_t start = 0;
		for (size_t candidate : starts) {
			if (candidate <= position)
				start = candidate;
		}
		// The byte at the end is the string's NUL, which starts no sequence.
		EXPECT_EQ(Utf8CharacterStart(text.c_str(), position), start);
		EXPECT_EQ(IsUtf8Continuation(text[position]), start != position);
		// Never below the floor given.
		EXPECT_EQ(Utf8CharacterStart(text.c_str(), position, position), position);
		size_t floor = position > 0 ? position - 1 : 0;
		EXPECT_EQ(Utf8CharacterStart(text.c_str(), position, floor), std::max(start, floor));
		// A limit at or past the end keeps the whole text.
		EXPECT_EQ(Utf8CutLength(text.data(), text.size(), position),
			position == text.size() ? text.size() : start);
		EXPECT_EQ(Utf8CutLength(text.data(), position, position), position);
	}
	EXPECT_EQ(Utf8CutLength(text.data(), text.size(), text.size() + 7), text.size());

	// Stray continuation bytes are backed over down to the floor.
	std::string stray = "ab" + std::string(6, '\x80');
	EXPECT_EQ(Utf8CharacterStart(stray.data(), size_t{7}), 1u);
	EXPECT_EQ(Utf8CharacterStart(stray.data(), size_t{7}, size_t{4}), 4u);
	EXPECT_EQ(Utf8CharacterStart(stray.data(), int64_t{5}), int64_t{1});
}


// The code points around U+0080 to U+009F and around the bidirectional
// controls, each given whole and cut short.
TEST(TextClassesTest, FindsC1AndBidirectionalControls)
{
	std::vector<uint32_t> codePoints;
	for (uint32_t codePoint = 0; codePoint <= 0x17F; codePoint++)
		codePoints.push_back(codePoint);
	for (uint32_t codePoint = 0x1FF0; codePoint <= 0x20AF; codePoint++)
		codePoints.push_back(codePoint);
	for (uint32_t codePoint : {0xFEFFu, 0xFFFDu, 0x1F600u, 0x10FFFFu})
		codePoints.push_back(codePoint);

	for (uint32_t codePoint : codePoints) {
		SCOPED_TRACE(codePoint);
		std::string bytes = Encoded(codePoint);
		bool c1 = codePoint >= 0x80 && codePoint <= 0x9F;
		bool bidirectional = (codePoint >= 0x202A && codePoint <= 0x202E)
			|| (codePoint >= 0x2066 && codePoint <= 0x2069);
		EXPECT_EQ(IsC1Control(bytes.data(), bytes.size()), c1);
		EXPECT_EQ(IsBidirectionalControl(bytes.data(), bytes.size()), bidirectional);
		if (c1) {
			EXPECT_EQ(bytes.size(), kC1ControlLength);
		}
		if (bidirectional) {
			EXPECT_EQ(bytes.size(), kBidirectionalControlLength);
		}

		// Text after the character changes nothing; a cut-short one is none.
		std::string followed = bytes + "x";
		EXPECT_EQ(IsC1Control(followed.data(), followed.size()), c1);
		EXPECT_EQ(IsBidirectionalControl(followed.data(), followed.size()), bidirectional);
		EXPECT_FALSE(IsC1Control(bytes.data(), bytes.size() - 1));
		EXPECT_FALSE(IsBidirectionalControl(bytes.data(), bytes.size() - 1));
	}
}
