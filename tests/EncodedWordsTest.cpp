#include <gtest/gtest.h>

#include <string>

#include "mail/EncodedWords.h"

namespace {

std::string
Decoded(const std::string& value)
{
	BString decoded = DecodeEncodedWords(BString(value.data(),
		static_cast<int64_t>(value.size())));
	return std::string(decoded.String(), static_cast<size_t>(decoded.Length()));
}

struct DecodeCase {
	const char* name;
	std::string value;
	std::string decoded;
};

// "=?" "?=" keeps the compiler from reading "??=" as a trigraph.
const DecodeCase kDecodeCases[] = {
	// B and Q, in either case
	{"B", "=?utf-8?B?Q2Fmw6k=?=", "Caf\xc3\xa9"},
	{"b", "=?UTF-8?b?Q2Fmw6k=?=", "Caf\xc3\xa9"},
	{"B without its padding", "=?utf-8?B?Q2Fmw6k?=", "Caf\xc3\xa9"},
	{"B with two padding bytes", "=?utf-8?B?QQ==?=", "A"},
	{"Q", "=?iso-8859-1?Q?caf=E9?=", "caf\xc3\xa9"},
	{"q, lower-case hex digits", "=?ISO-8859-1?q?caf=e9?=", "caf\xc3\xa9"},
	{"Q underscore is a space", "=?utf-8?q?a_b?=", "a b"},
	{"Q encoded underscore and equals", "=?utf-8?q?a=5F=3D?=", "a_="},
	{"an empty word gives nothing", "=?utf-8?q?" "?=", ""},
	{"an empty B word gives nothing", "=?utf-8?b?" "?=", ""},
	// Runs and groups
	{"a character split across two words", "=?utf-8?q?caf=C3?= =?utf-8?q?=A9?=",
		"caf\xc3\xa9"},
	{"split across a B and a Q word", "=?utf-8?b?w6k=?==?UTF-8?Q?=C3=A9?=",
		"\xc3\xa9\xc3\xa9"},
	{"blanks inside a group go", "=?utf-8?q?a?=  \t =?utf-8?q?b?=", "ab"},
	{"adjacent words of different charsets",
		"=?iso-8859-1?q?caf=E9?= =?utf-8?q?_cr=C3=A8me?=", "caf\xc3\xa9 cr\xc3\xa8me"},
	{"words parted by text are no run", "=?utf-8?q?caf=C3?= x =?utf-8?q?=A9?=",
		"=?utf-8?q?caf=C3?= x =?utf-8?q?=A9?="},
	{"blanks next to text stay", "Re:  =?utf-8?q?caf=C3=A9?=  time ",
		"Re:  caf\xc3\xa9  time "},
	{"blanks next to a group that stays encoded stay",
		"=?utf-8?q?a?= =?x-unknown?q?b?=\t=?utf-8?q?c?=", "a =?x-unknown?q?b?=\tc"},
	{"a malformed word keeps its whole group", "=?utf-8?q?a?= =?utf-8?q?=ZZ?=",
		"=?utf-8?q?a?= =?utf-8?q?=ZZ?="},
	// Charset names
	{"a language suffix", "=?utf-8*en?q?hi?=", "hi"},
	{"a language suffix does not part a group", "=?utf-8*en?q?caf=C3?= =?UTF-8?q?=A9?=",
		"caf\xc3\xa9"},
	{"an unknown charset", "=?x-unknown?q?a?=", "=?x-unknown?q?a?="},
	{"a charset with a conversion suffix", "=?utf-8//IGNORE?q?a=FF?=",
		"=?utf-8//IGNORE?q?a=FF?="},
	// Valid text, so that only the suffix keeps them as written.
	{"a charset with a transliteration suffix", "=?utf-8//TRANSLIT?q?Ren=C3=A9e?=",
		"=?utf-8//TRANSLIT?q?Ren=C3=A9e?="},
	{"a charset with an ignoring suffix", "=?utf-8//IGNORE?q?Ren=C3=A9e?=",
		"=?utf-8//IGNORE?q?Ren=C3=A9e?="},
	{"a charset with a path", "=?/tmp/x?q?a?=", "=?/tmp/x?q?a?="},
	{"ISO8859-1 spelt without the dash", "=?ISO8859-1?Q?Olle_J=E4rnefors?=",
		"Olle J\xc3\xa4rnefors"},
	{"ISO-2022-JP", "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=",
		"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88"},
	{"ISO-2022-JP split across two words",
		"=?ISO-2022-JP?B?GyRCJUY=?= =?iso-2022-jp?B?JTklSBsoQg==?=",
		"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88"},
	{"ISO-2022-JP without the return to ASCII", "=?ISO-2022-JP?B?GyRCJUY=?=",
		"\xe3\x83\x86"},
	{"a charset that holds back a letter until the end", "=?windows-1258?q?Vi=EA?=",
		"Vi\xc3\xaa"},
	// Malformed words
	{"Q: = before one hex digit", "=?utf-8?q?a=4?=", "=?utf-8?q?a=4?="},
	{"Q: = before other bytes", "=?utf-8?q?a=ZZ?=", "=?utf-8?q?a=ZZ?="},
	{"Q: = at the end", "=?utf-8?q?a=?=", "=?utf-8?q?a=?="},
	{"B: a byte outside the alphabet", "=?utf-8?b?QU*D?=", "=?utf-8?b?QU*D?="},
	{"B: = before the end", "=?utf-8?b?QQ=B?=", "=?utf-8?b?QQ=B?="},
	{"B: three padding bytes", "=?utf-8?b?Q===?=", "=?utf-8?b?Q===?="},
	{"B: a length of 4k+1", "=?utf-8?b?QUJDR?=", "=?utf-8?b?QUJDR?="},
	// Invalid bytes and control characters
	{"bytes invalid in the charset", "=?utf-8?q?=FF?=", "=?utf-8?q?=FF?="},
	{"a character cut off at the end", "=?utf-8?q?caf=C3?=", "=?utf-8?q?caf=C3?="},
	{"ASCII with an 8-bit byte reads as Windows-1252", "=?us-ascii?q?=E9?=", "\xc3\xa9"},
	{"a C0 control: LF", "=?utf-8?q?a=0Ab?=", "=?utf-8?q?a=0Ab?="},
	{"a C0 control: NUL", "=?utf-8?q?a=00b?=", "=?utf-8?q?a=00b?="},
	{"a C0 control: ESC", "=?utf-8?q?=1B[31m?=", "=?utf-8?q?=1B[31m?="},
	{"a C0 control: tab", "=?utf-8?q?a=09b?=", "=?utf-8?q?a=09b?="},
	{"DEL", "=?utf-8?q?a=7F?=", "=?utf-8?q?a=7F?="},
	{"a C1 control in UTF-8", "=?utf-8?q?a=C2=85b?=", "=?utf-8?q?a=C2=85b?="},
	{"ISO-8859-1 0x9F reads as Windows-1252", "=?iso-8859-1?q?a=9F?=", "a\xc5\xb8"},
	{"a C1 control in ISO-8859-1, undefined in Windows-1252", "=?iso-8859-1?q?a=8D?=",
		"=?iso-8859-1?q?a=8D?="},
	{"a C1 control in ISO-8859-2", "=?iso-8859-2?q?a=9F?=", "=?iso-8859-2?q?a=9F?="},
	{"U+00A0 is no control", "=?iso-8859-1?q?a=A0b?=", "a\xc2\xa0" "b"},
	// Where words are recognised
	{"inside quotes", "\"=?utf-8?q?Ren=C3=A9?=\" <r@x>", "\"Ren\xc3\xa9\" <r@x>"},
	{"next to text", "abc=?utf-8?q?=C3=A9?=def", "abc\xc3\xa9" "def"},
	{"after a false start", "=?=?utf-8?q?a?=", "=?a"},
	{"not an encoding letter", "=?utf-8?x?a?=", "=?utf-8?x?a?="},
	{"a space inside the text", "=?utf-8?q?a b?=", "=?utf-8?q?a b?="},
	{"an empty charset", "=??q?a?=", "=??q?a?="},
	{"no end", "=?utf-8?q?a", "=?utf-8?q?a"},
	// Bytes outside words
	{"raw 8-bit bytes stay", "\xe9t\xe9 =?utf-8?q?a?= \xff", "\xe9t\xe9 a \xff"},
	{"no word at all", "Plain text", "Plain text"},
	{"empty", "", ""},
};

}  // namespace


TEST(EncodedWordsTest, DecodesIntoUtf8Text)
{
	for (const DecodeCase& testCase : kDecodeCases) {
		SCOPED_TRACE(testCase.name);
		EXPECT_EQ(Decoded(testCase.value), testCase.decoded);
	}
}
