// Charset labels read as mail readers read them, checked byte by byte
// against glibc's iconv and, for the labels senders get wrong, against the
// characters those readers show.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <iconv.h>
#include <set>
#include <string>

#include "mail/CharsetLabels.h"
#include "mail/EncodedWords.h"

namespace {

std::string
Decoded(const std::string& value)
{
	BString decoded = DecodeEncodedWords(BString(value.data(),
		static_cast<int64_t>(value.size())));
	return std::string(decoded.String(), static_cast<size_t>(decoded.Length()));
}


// What glibc's iconv makes of bytes in charset, its shift state finished;
// false when it refuses them.
bool
IconvText(const char* charset, const std::string& bytes, std::string& text)
{
	iconv_t conversion = iconv_open("UTF-8", charset);
	if (conversion == reinterpret_cast<iconv_t>(-1))
		return false;
	std::string input(bytes);
	char output[64];
	char* in = input.data();
	char* out = output;
	size_t inLeft = input.size();
	size_t outLeft = sizeof(output);
	bool converted = iconv(conversion, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)
		&& iconv(conversion, nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1);
	iconv_close(conversion);
	text.assign(output, sizeof(output) - outLeft);
	return converted;
}


// Whether UTF-8 text holds a C0 or C1 control or DEL, which a decoded word
// may not give.
bool
HoldsControl(const std::string& text)
{
	for (size_t i = 0; i < text.size(); i++) {
		unsigned char byte = static_cast<unsigned char>(text[i]);
		if (byte < 0x20 || byte == 0x7F
			|| (byte == 0xC2 && i + 1 < text.size()
				&& static_cast<unsigned char>(text[i + 1]) < 0xA0))
			return true;
	}
	return false;
}


std::string
QWord(const char* label, unsigned byte)
{
	char word[64];
	snprintf(word, sizeof(word), "=?%s?Q?=%02X?=", label, byte);
	return word;
}

}  // namespace


// Every label of each single-byte encoding decodes every byte from 0x80 up
// as iconv converts it under the encoding's name; a byte iconv refuses, or
// one that gives a control character, keeps the word as written.
TEST(CharsetLabelsTest, SingleByteLabelsDecodeAsIconvDoes)
{
	int checked = 0;
	for (const CharsetEncoding& encoding : CharsetEncodings()) {
		if (encoding.kind != CharsetEncoding::kSingleByte)
			continue;
		SCOPED_TRACE(encoding.name);
		for (unsigned byte = 0x80; byte <= 0xFF; byte++) {
			std::string text;
			bool converted = IconvText(encoding.iconvName,
				std::string(1, static_cast<char>(byte)), text);
			for (const char* label : encoding.labels) {
				std::string word = QWord(label, byte);
				std::string expected = converted && !HoldsControl(text) ? text : word;
				ASSERT_EQ(Decoded(word), expected) << word;
				checked++;
			}
		}
	}
	// Every single-byte label of the table took part.
	EXPECT_GT(checked, 0);
}


// Labels are matched in any ASCII case, and each names one encoding.
TEST(CharsetLabelsTest, LooksLabelsUpInAnyCase)
{
	std::set<std::string> seen;
	for (const CharsetEncoding& encoding : CharsetEncodings()) {
		for (const char* label : encoding.labels) {
			SCOPED_TRACE(label);
			EXPECT_TRUE(seen.insert(label).second) << "a label of two encodings";
			EXPECT_STREQ(IconvNameOfLabel(label), encoding.iconvName);
			std::string upper(label);
			for (char& byte : upper)
				byte = static_cast<char>(toupper(static_cast<unsigned char>(byte)));
			EXPECT_STREQ(IconvNameOfLabel(upper), encoding.iconvName);
			std::string text;
			EXPECT_TRUE(IconvText(encoding.iconvName, "a", text)) << "iconv lacks it";
		}
	}
	EXPECT_EQ(IconvNameOfLabel("x-unknown"), nullptr);
	EXPECT_EQ(IconvNameOfLabel("iso-8859-1x"), nullptr);
	EXPECT_EQ(IconvNameOfLabel("iso-8859-"), nullptr);
	EXPECT_EQ(IconvNameOfLabel(""), nullptr);
	EXPECT_EQ(IconvNameOfLabel("utf-16"), nullptr);
	EXPECT_EQ(IconvNameOfLabel(std::string(200, 'a')), nullptr);
}


// What mail readers show for the labels that senders put on other
// encodings' text; the characters are written out here, not made by iconv.
TEST(CharsetLabelsTest, ReadsLabelsAsMailReadersDo)
{
	struct LabelCase {
		const char* name;
		std::string value;
		std::string decoded;
	} const cases[] = {
		{"ISO-8859-1 with Windows-1252 quotes and dash",
			"=?iso-8859-1?q?=96_pepper_=93hot=94?=",
			"\xe2\x80\x93 pepper \xe2\x80\x9chot\xe2\x80\x9d"},
		{"latin1 with the euro sign", "=?LATIN1?Q?10_=80?=", "10 \xe2\x82\xac"},
		{"US-ASCII with an 8-bit byte", "=?us-ascii?q?caf=E9?=", "caf\xc3\xa9"},
		{"ISO-8859-9 is Windows-1254", "=?iso-8859-9?q?=80_=9F?=",
			"\xe2\x82\xac \xc5\xb8"},
		{"TIS-620 is Windows-874", "=?tis-620?q?=80=A1?=", "\xe2\x82\xac\xe0\xb8\x81"},
		{"GB2312 is GBK", "=?gb2312?B?gUA=?=", "\xe4\xb8\x82"},  // 0x81 0x40, GBK only
		{"EUC-KR is CP949", "=?euc-kr?B?gUE=?=", "\xea\xb0\x82"},  // 0x81 0x41, UHC only
		{"KS_C_5601-1987 is CP949", "=?ks_c_5601-1987?B?sKE=?=", "\xea\xb0\x80"},
		{"Shift_JIS is Windows-31J", "=?shift_jis?B?h0A=?=", "\xe2\x91\xa0"},  // NEC 0x87 0x40
		{"Windows-1252 leaves 0x81 undefined", "=?iso-8859-1?q?a=81?=",
			"=?iso-8859-1?q?a=81?="},
		{"a label the table does not know goes to iconv", "=?IBM437?q?=82?=", "\xc3\xa9"},
		{"words of two labels of one encoding are two groups",
			"=?latin1?q?=93a?= =?iso-8859-1?q?b=94?=", "\xe2\x80\x9c" "ab\xe2\x80\x9d"},
	};
	for (const LabelCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		EXPECT_EQ(Decoded(testCase.value), testCase.decoded);
	}
}
