// Header values as UTF-8 text: valid UTF-8 kept, anything else read as
// Windows-1252.

#include <gtest/gtest.h>

#include <iconv.h>
#include <string>

#include "mail/HeaderText.h"
#include "text/Utf8.h"

namespace {

std::string
Bytes(const BString& text)
{
	return std::string(text.String(), static_cast<size_t>(text.Length()));
}

// What glibc's iconv makes of one Windows-1252 byte, or "" when it refuses it.
std::string
IconvWindows1252(unsigned char byte)
{
	iconv_t conversion = iconv_open("UTF-8", "CP1252");
	if (conversion == reinterpret_cast<iconv_t>(-1))
		return "";
	char input[1] = {static_cast<char>(byte)};
	char output[8];
	char* in = input;
	char* out = output;
	size_t inLeft = 1;
	size_t outLeft = sizeof(output);
	size_t result = iconv(conversion, &in, &inLeft, &out, &outLeft);
	iconv_close(conversion);
	if (result == static_cast<size_t>(-1))
		return "";
	return std::string(output, sizeof(output) - outLeft);
}

}  // namespace


TEST(HeaderTextTest, TellsValidUtf8)
{
	struct Utf8Case {
		std::string bytes;
		bool valid;
	} const cases[] = {
		{"", true},
		{"plain ASCII, \x01 and \x7f too", true},
		{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", true},
		{"\xc2\x80\xc2\x9f", true},  // C1 controls are well-formed
		{"caf\xe9", false},  // Latin-1
		{"\x80", false},  // a lone continuation byte
		{"\xc3", false},  // cut short
		{"\xe2\x82", false},
		{"\xc0\xaf", false},  // overlong
		{"\xc1\xbf", false},
		{"\xe0\x9f\xbf", false},
		{"\xf0\x8f\xbf\xbf", false},
		{"\xed\xa0\x80", false},  // a surrogate
		{"\xf4\x90\x80\x80", false},  // above U+10FFFF
		{"\xf5\x80\x80\x80", false},
		{"\xff", false},
	};
	for (const Utf8Case& testCase : cases) {
		SCOPED_TRACE(testCase.bytes);
		EXPECT_EQ(IsValidUtf8(testCase.bytes), testCase.valid);
	}
}


TEST(HeaderTextTest, ReadsEachByteAsWindows1252Does)
{
	// glibc's table for every byte it defines; the five it refuses are the C1
	// control of the same number.
	for (int byte = 0x80; byte <= 0xFF; byte++) {
		SCOPED_TRACE(byte);
		std::string expected = IconvWindows1252(static_cast<unsigned char>(byte));
		bool undefined = byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90
			|| byte == 0x9D;
		if (undefined) {
			EXPECT_EQ(expected, "");
			expected = std::string("\xc2") + static_cast<char>(byte);
		}
		ASSERT_NE(expected, "");
		char bytes[] = {'<', static_cast<char>(byte), '>', '\0'};
		EXPECT_EQ(Bytes(Windows1252ToUtf8(BString(bytes))), "<" + expected + ">");
	}
}


TEST(HeaderTextTest, ConvertsOnlyWhatIsNotUtf8ThenDecodes)
{
	struct TextCase {
		std::string value;
		std::string text;
	} const cases[] = {
		{"plain", "plain"},
		{"Ren\xc3\xa9", "Ren\xc3\xa9"},
		{"Ren\xe9", "Ren\xc3\xa9"},
		// The whole value is read one way: one stray byte makes it Windows-1252.
		{"\xc3\xa9 \xe9", "\xc3\x83\xc2\xa9 \xc3\xa9"},
		{"=?utf-8?q?caf=C3=A9?=", "caf\xc3\xa9"},
		{"=?utf-8?q?caf=C3=A9?= \x93ok\x94", "caf\xc3\xa9 \xe2\x80\x9cok\xe2\x80\x9d"},
		{std::string("a\0\xe9", 3), std::string("a\0\xc3\xa9", 4)},
	};
	for (const TextCase& testCase : cases) {
		SCOPED_TRACE(testCase.value);
		BString value(testCase.value.data(), static_cast<int64_t>(testCase.value.size()));
		EXPECT_EQ(Bytes(HeaderText(value)), testCase.text);
	}
}
