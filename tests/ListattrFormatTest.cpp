// Checks, in-process, the pure parts of listattr: UTF-8 checking in maximal
// subparts, the escaping of the text forms, JSON strings, the three listing
// forms and the command line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "listattr/CommandLine.h"
#include "text/Escaping.h"
#include "text/Utf8.h"
#include "listattr/Listing.h"

namespace {

// U+FFFD in its three UTF-8 bytes. Being a std::string, it can be joined to the literals of an
// expected text with +.
const std::string kReplacement = "\xEF\xBF\xBD";


// bytes with each unit that NextUtf8Unit finds ill-formed (a maximal
// subpart) replaced by U+FFFD.
std::string
WithReplacementCharacters(std::string_view bytes)
{
	// The loop ends because each unit that NextUtf8Unit reports has at least one byte; a length of
	// 0 would make it run forever. It is never called on empty bytes.
	std::string text;
	while (!bytes.empty()) {
		// Has no value until NextUtf8Unit sets it through the reference, which it must do on every
		// call.
		bool wellFormed;
		size_t length = NextUtf8Unit(bytes, wellFormed);
		// An ill-formed unit becomes one U+FFFD whatever its length: E2 82 at the end of the text
		// is one unit of two bytes, while 80 BF is two units of one byte each.
		text.append(wellFormed ? bytes.substr(0, length) : std::string_view(kReplacement));
		bytes.remove_prefix(length);
	}
	return text;
}


// The maximal subparts of ill-formed sequences, each one U+FFFD, and what
// well-formed UTF-8 is.
TEST(ListattrFormatTest, ReplacesEachMaximalIllFormedSubpart)
{
	const std::string R = kReplacement;
	struct {
		const char* name;
		// A std::string, so that a case can hold a NUL if it gives its length. Literals are split
		// before b, c and d, as a hex escape takes in every hex digit that follows it: "\xC2b"
		// would be a single escape.
		std::string bytes;
		std::string replaced;
	} const cases[] = {
		{"ASCII", "Jane Roe", "Jane Roe"},
		{"empty", "", ""},
		{"NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
		{"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
			"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
		{"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
		{"Latin-1 byte", "Ren\xE9 Roe", "Ren" + R + " Roe"},
		{"lone continuation bytes", "\x80\xBF", R + R},
		{"overlong two bytes", "\xC0\xAF", R + R},
		{"C1 lead", "\xC1\xBF", R + R},
		{"overlong three bytes", "\xE0\x80\xAF", R + R + R},
		{"surrogate", "\xED\xA0\x80", R + R + R},
		{"overlong four bytes", "\xF0\x80\x80\x80", R + R + R + R},
		{"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
		{"F5 and FF", "\xF5\xFF", R + R},
		{"cut three-byte sequence", "\xE2\x82", R},
		{"cut four-byte sequence before a letter", "\xF0\x9F\x98z", R + "z"},
		// The example of the Unicode Standard: 61 F1 80 80 E1 80 C2 62 80
		// 63 80 BF 64 gives a, three U+FFFD, b, U+FFFD, c, two U+FFFD, d.
		{"Unicode Standard example", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
			"a" + R + R + R + "b" + R + "c" + R + R + "d"},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		EXPECT_EQ(WithReplacementCharacters(testCase.bytes), testCase.replaced);
		// Validity needs no column of its own: bytes are well-formed exactly when replacing
		// changed nothing. The empty text therefore counts as valid.
		EXPECT_EQ(IsValidUtf8(testCase.bytes), testCase.replaced == testCase.bytes);
	}
}


// Escaping works on bytes, not characters. The C1 control U+0085 is well-formed UTF-8 and still
// becomes two escapes, \xc2\x85, while U+00A0, the first character past that range, stays as it
// is. Newline and tab have short forms; a carriage return gets \x0d. Quotes and backslashes are
// escaped too, so an escape cannot be confused with the same characters in the text.
TEST(ListattrFormatTest, EscapesControlBytesAndIllFormedUtf8)
{
	struct {
		std::string bytes;
		std::string escaped;
	} const cases[] = {
		{"Lunch at noon", "Lunch at noon"},
		{"say \"hi\" \\ bye", "say \\\"hi\\\" \\\\ bye"},
		{"one\ntwo\tthree", "one\\ntwo\\tthree"},
		{"cr\r", "cr\\x0d"},
		{std::string("nul\0", 4), "nul\\x00"},
		{"\x1B[31mred", "\\x1b[31mred"},
		{"del\x7F", "del\\x7f"},
		{"C1 \xC2\x85 and \xC2\x9F", "C1 \\xc2\\x85 and \\xc2\\x9f"},
		{"kept: \xC2\xA0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
			"kept: \xC2\xA0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
		{"Ren\xE9", "Ren\\xe9"},
		{"cut \xE2\x82", "cut \\xe2\\x82"},
		{"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
		// Bidirectional embeddings, overrides and isolates; the marks stay.
		{"\xE2\x80\xAA \xE2\x80\xAE \xE2\x81\xA6 \xE2\x81\xA9",
			"\\xe2\\x80\\xaa \\xe2\\x80\\xae \\xe2\\x81\\xa6 \\xe2\\x81\\xa9"},
		{"\xE2\x80\x8E \xE2\x80\xA9 \xE2\x81\xAA", "\xE2\x80\x8E \xE2\x80\xA9 \xE2\x81\xAA"},
	};
	// The escaped form labels a failure, since it holds no raw control bytes.
	for (const auto& testCase : cases)
		EXPECT_EQ(EscapedText(testCase.bytes), testCase.escaped) << testCase.escaped;
}


// What a note quotes: escaped as above, cut after 200 bytes with "...", and
// never inside a character.
TEST(ListattrFormatTest, QuotesTextForNotes)
{
	std::string two = "\xC3\xA9";  // one character, two bytes
	// The limit counts bytes before escaping. With 199 letters, the two-byte character fills bytes
	// 200 and 201, so the cut moves back to 199; with 198 letters it ends at byte 200 and stays.
	// Exactly 200 bytes get no dots. In the last case, 202 bytes, the cut backs over three
	// continuation bytes at most, from 200 to 197, which leaves one \x80.
	struct {
		std::string bytes;
		std::string quoted;
	} const cases[] = {
		{"", ""},
		{"\x1B]0;x\x07", "\\x1b]0;x\\x07"},
		{std::string(200, 'a'), std::string(200, 'a')},
		{std::string(201, 'a'), std::string(200, 'a') + "..."},
		{std::string(300, '\x1B'), [] {
			 // Built in a loop because the repeating constructor of std::string takes a single
			 // character and each escape has four. The 200 bytes kept out of 300 give 800
			 // characters before the dots.
			 std::string text;
			 for (int i = 0; i < 200; i++)
				 text += "\\x1b";
			 return text + "...";
		 }()},
		{std::string(199, 'a') + two + "b", std::string(199, 'a') + "..."},
		{std::string(198, 'a') + two + "b", std::string(198, 'a') + two + "..."},
		{std::string(198, 'a') + two, std::string(198, 'a') + two},
		// Stray continuation bytes are never backed over for long.
		{std::string(196, 'a') + std::string(6, '\x80'),
			std::string(196, 'a') + "\\x80..."},
	};
	for (const auto& testCase : cases)
		EXPECT_EQ(QuotedText(testCase.bytes), testCase.quoted) << testCase.quoted;
}


TEST(ListattrFormatTest, WritesJsonStrings)
{
	struct {
		std::string bytes;
		std::string json;
	} const cases[] = {
		{"", "\"\""},
		{"Jane Roe <jane@example.com>", "\"Jane Roe <jane@example.com>\""},
		{"q\" b\\ /", "\"q\\\" b\\\\ /\""},
		{"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
		{std::string("\0\x01\x1F", 3), "\"\\u0000\\u0001\\u001f\""},
		{"\x7F\xC2\x80\xC2\x9F", "\"\\u007f\\u0080\\u009f\""},
		{"\xC2\xA0\xC3\xA9\xF0\x9F\x98\x80", "\"\xC2\xA0\xC3\xA9\xF0\x9F\x98\x80\""},
		{"Ren\xE9 \xE2\x82", "\"Ren" + kReplacement + " " + kReplacement + "\""},
		// The bidirectional controls, first and last of both ranges; the
		// marks beside them (U+200F, U+202F, U+2065, U+206A) stay.
		{"a\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9z",
			"\"a\\u202a\\u202e\\u2066\\u2069z\""},
		{"\xE2\x80\x8F\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
			"\"\xE2\x80\x8F\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\""},
	};
	for (const auto& testCase : cases)
		EXPECT_EQ(JsonString(testCase.bytes), testCase.json);
	// Two lowercase digits per byte, leading zeros kept. The length 4 is given because the first
	// byte is a NUL, at which a plain literal would end.
	EXPECT_EQ(HexBytes(std::string("\0\x0A\xAB\xFF", 4)), "000aabff");
	EXPECT_EQ(HexBytes(""), "");
}


StoredAttribute
Attribute(const char* name, type_code type, const std::string& value)
{
	// The length goes along with the data so that NULs inside or at the end of value count. A
	// plain literal passed as value brings no closing NUL, which some cases rely on.
	return {name, type, BString(value.data(), static_cast<int64_t>(value.size()))};
}


std::string
LittleEndian(uint32_t bits)
{
	// Lowest byte first: 278 is 0x116 and gives 16 01 00 00. Each cast keeps the low eight bits.
	// Negative numbers are passed as their bits, 0xFFFFFFFE for -2.
	return {static_cast<char>(bits), static_cast<char>(bits >> 8),
		static_cast<char>(bits >> 16), static_cast<char>(bits >> 24)};
}


// A type without a word of its own, so the text forms show its four characters in quotes, highest
// byte first.
constexpr type_code kRawType = 0x52415754;  // RAWT


// For tests whose expected texts hold dates, which depend on the time zone.
class ListattrListingTest : public testing::Test {
protected:
	void SetUp() override
	{
		// The 1 replaces a TZ that is already set, and tzset makes the C library read the new one.
		// In another zone 1015580467 could show a different hour than 09:41:07.
		setenv("TZ", "UTC", 1);
		tzset();
	}
};


// One closing NUL is dropped from a string, and a string without one is shown the same way. A
// number needs the size of its type: a time of two bytes falls back to hex, 0x0102. Times are
// signed, so 0x80000000 is a date in 1901. Unprintable bytes of a type code are escaped inside its
// quotes.
TEST_F(ListattrListingTest, NamesTypesAndShowsValues)
{
	struct {
		StoredAttribute attribute;
		std::string type;
		std::string value;
	} const cases[] = {
		{Attribute("MAIL:subject", B_STRING_TYPE, std::string("Lunch\0", 6)), "Text",
			"\"Lunch\""},
		{Attribute("BEOS:TYPE", B_MIME_STRING_TYPE, std::string("text/x-email\0", 13)),
			"MIME str", "\"text/x-email\""},
		{Attribute("MAIL:to", B_STRING_TYPE, std::string("a\x1B\n\"b\"\xE9\0", 8)), "Text",
			"\"a\\x1b\\n\\\"b\\\"\\xe9\""},
		{Attribute("MAIL:to", B_STRING_TYPE, "no NUL"), "Text", "\"no NUL\""},
		{Attribute("MAIL:to", B_STRING_TYPE, ""), "Text", "\"\""},
		{Attribute("MAIL:header_length", B_INT32_TYPE, LittleEndian(278)), "Int-32", "278"},
		{Attribute("MAIL:header_length", B_INT32_TYPE, LittleEndian(0xFFFFFFFE)), "Int-32",
			"-2"},
		{Attribute("MAIL:when", B_TIME_TYPE, LittleEndian(1015580467)), "Time",
			"1015580467 (Fri Mar  8 09:41:07 2002)"},
		{Attribute("MAIL:when", B_TIME_TYPE, LittleEndian(0x80000000)), "Time",
			"-2147483648 (Fri Dec 13 20:45:52 1901)"},
		{Attribute("MAIL:when", B_TIME_TYPE, std::string("\x01\x02", 2)), "Time", "0x0102"},
		{Attribute("RAW:data", kRawType, std::string("\x00\xFF", 2)), "'RAWT'", "0x00ff"},
		{Attribute("RAW:data", 0x01415A7F, ""), "'\\x01AZ\\x7f'", "0x"},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.value);
		EXPECT_EQ(TypeWord(testCase.attribute.type), testCase.type);
		EXPECT_EQ(ValueText(testCase.attribute), testCase.value);
	}
}


TEST_F(ListattrListingTest, PrintsTheValuesOfNamedAttributes)
{
	// MAIL:to is here twice, as a string and as a number; asking for it must give the first, "no
	// NUL", and never 5.
	const std::vector<StoredAttribute> attributes = {
		Attribute("MAIL:subject", B_STRING_TYPE, std::string("Lunch\x1B\xE2\x80\xAE\0", 10)),
		Attribute("MAIL:when", B_TIME_TYPE, LittleEndian(1015580467)),
		Attribute("MAIL:header_length", B_INT32_TYPE, LittleEndian(0xFFFFFFFE)),
		Attribute("MAIL:to", B_STRING_TYPE, "no NUL"),
		Attribute("RAW:data", kRawType, std::string("\x00\xFF", 2)),
		Attribute("MAIL:to", B_INT32_TYPE, LittleEndian(5)),
	};
	struct {
		// The lines come in the order of these names, not of the attributes, and a name given
		// twice prints twice. Names are compared with case, so "mail:when" is missing.
		std::vector<std::string> names;
		bool escaped;
		bool found;
		std::string lines;  // or the missing name
	} const cases[] = {
		{{"MAIL:subject"}, false, true, "Lunch\x1B\xE2\x80\xAE\n"},
		{{"MAIL:subject"}, true, true, "Lunch\\x1b\\xe2\\x80\\xae\n"},
		{{"MAIL:when", "MAIL:header_length", "MAIL:to", "RAW:data"}, false, true,
			"1015580467\n-2\nno NUL\n0x00ff\n"},
		{{"MAIL:to", "MAIL:to"}, true, true, "no NUL\nno NUL\n"},
		{{"MAIL:when", "MAIL:cc", "MAIL:name"}, false, false, "MAIL:cc"},
		{{"mail:when"}, false, false, "mail:when"},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.lines);
		// Starts filled to show that ValueLines replaces the text rather than adding to it.
		std::string lines = "old";
		std::string missing;
		EXPECT_EQ(ValueLines(attributes, testCase.names, testCase.escaped, lines, missing),
			testCase.found);
		// With two names missing, the first in the order asked is reported: MAIL:cc, not
		// MAIL:name.
		EXPECT_EQ(testCase.found ? lines : missing, testCase.lines);
		if (!testCase.found) {
			// MAIL:when was found before MAIL:cc failed, yet its line must not be handed out: a
			// failed call leaves no partial result.
			EXPECT_EQ(lines, "");
		}
	}
}


// Shared by the text and JSON tests, whose expected output follows this order. RAW:data must stay
// last, because both tests take the first four elements to leave it out.
const std::vector<StoredAttribute> kAttributes = {
	Attribute("BEOS:TYPE", B_MIME_STRING_TYPE, std::string("text/x-email\0", 13)),
	Attribute("MAIL:when", B_TIME_TYPE, LittleEndian(1015580467)),
	Attribute("MAIL:subject", B_STRING_TYPE, std::string("Lunch\x07\0", 7)),
	Attribute("MAIL:header_length", B_INT32_TYPE, LittleEndian(278)),
	Attribute("RAW:data", kRawType, std::string(70000, '\x01')),
};


TEST_F(ListattrListingTest, AlignsTheTextForms)
{
	// The type is padded to 8 characters and the size set right in the next 8, so 70000 still
	// lines up. Without values nothing follows the name, not even padding.
	EXPECT_EQ(TextListing("out/Jane Roe - Fri Mar  8 09:41:07 2002", kAttributes, false),
		"File: out/Jane Roe - Fri Mar  8 09:41:07 2002\n"
		"MIME str      13  BEOS:TYPE\n"
		"Time           4  MAIL:when\n"
		"Text           7  MAIL:subject\n"
		"Int-32         4  MAIL:header_length\n"
		"'RAWT'     70000  RAW:data\n");
	// Holds four attributes despite its name, which keeps the 70000 bytes of RAW:data out of the
	// expected text. With values shown, names are padded to the 18 characters of
	// MAIL:header_length.
	std::vector<StoredAttribute> three(kAttributes.begin(), kAttributes.begin() + 4);
	EXPECT_EQ(TextListing("out/Jane", three, true),
		"File: out/Jane\n"
		"MIME str      13  BEOS:TYPE           \"text/x-email\"\n"
		"Time           4  MAIL:when           1015580467 (Fri Mar  8 09:41:07 2002)\n"
		"Text           7  MAIL:subject        \"Lunch\\x07\"\n"
		"Int-32         4  MAIL:header_length  278\n");
	// Paths and attribute names are escaped like values, so a newline in one cannot start a line
	// of its own. A file without attributes still gets its File line.
	EXPECT_EQ(TextListing("a\x1B]0;title\x07\n\xE9", {}, true),
		"File: a\\x1b]0;title\\x07\\n\\xe9\n");
	EXPECT_EQ(TextListing("f", {Attribute("odd\nname", B_STRING_TYPE, "")}, false),
		"File: f\nText           0  odd\\nname\n");
}


TEST_F(ListattrListingTest, WritesOneJsonObjectPerFile)
{
	std::vector<StoredAttribute> attributes(kAttributes.begin(), kAttributes.begin() + 4);
	// "attributes" lists everything in order with the four-character type code, "values" maps each
	// name straight to its value. Times are bare numbers here, without the date of the text form.
	EXPECT_EQ(JsonListing("out/Jane", attributes),
		"{\"file\": \"out/Jane\", \"attributes\": ["
		"{\"name\": \"BEOS:TYPE\", \"type\": \"MIMS\", \"value\": \"text/x-email\"}, "
		"{\"name\": \"MAIL:when\", \"type\": \"TIME\", \"value\": 1015580467}, "
		"{\"name\": \"MAIL:subject\", \"type\": \"CSTR\", \"value\": \"Lunch\\u0007\"}, "
		"{\"name\": \"MAIL:header_length\", \"type\": \"LONG\", \"value\": 278}], "
		"\"values\": {\"BEOS:TYPE\": \"text/x-email\", \"MAIL:when\": 1015580467, "
		"\"MAIL:subject\": \"Lunch\\u0007\", \"MAIL:header_length\": 278}}\n");
	EXPECT_EQ(JsonListing("empty", {}),
		"{\"file\": \"empty\", \"attributes\": [], \"values\": {}}\n");

	struct {
		StoredAttribute attribute;
		std::string json;
		// The entry in "values": null when the attribute has only "raw_hex", so the name is still
		// listed.
		std::string values;
	} const cases[] = {
		{Attribute("MAIL:name", B_STRING_TYPE, std::string("Ren\xE9\0", 5)),
			"\"name\": \"MAIL:name\", \"type\": \"CSTR\", \"value\": \"Ren" + kReplacement
				+ "\", \"raw_hex\": \"52656ee900\"",
			"\"MAIL:name\": \"Ren" + kReplacement + "\""},
		{Attribute("MAIL:name", B_STRING_TYPE, "Ren"),
			"\"name\": \"MAIL:name\", \"type\": \"CSTR\", \"value\": \"Ren\", "
			"\"raw_hex\": \"52656e\"", "\"MAIL:name\": \"Ren\""},
		{Attribute("MAIL:name", B_STRING_TYPE, std::string("a\0b\0", 4)),
			"\"name\": \"MAIL:name\", \"type\": \"CSTR\", \"value\": \"a\\u0000b\"",
			"\"MAIL:name\": \"a\\u0000b\""},
		{Attribute("MAIL:when", B_TIME_TYPE, LittleEndian(0xFFFFFFFF)),
			"\"name\": \"MAIL:when\", \"type\": \"TIME\", \"value\": -1", "\"MAIL:when\": -1"},
		{Attribute("MAIL:when", B_TIME_TYPE, std::string(8, '\0')),
			"\"name\": \"MAIL:when\", \"type\": \"TIME\", \"raw_hex\": \"0000000000000000\"",
			"\"MAIL:when\": null"},
		{Attribute("RAW:data", kRawType, LittleEndian(7)),
			"\"name\": \"RAW:data\", \"type\": \"RAWT\", \"raw_hex\": \"07000000\"",
			"\"RAW:data\": null"},
		{Attribute("X:\xFF", 0x01C3A941, ""),
			"\"name\": \"X:" + kReplacement + "\", \"name_hex\": \"583aff\", "
			"\"type\": \"\\u0001\xC3\xA9" "A\", \"raw_hex\": \"\"",
			"\"X:" + kReplacement + "\": null"},
		{Attribute("X", 0x41FF4141, "x"),
			"\"name\": \"X\", \"type\": \"A" + kReplacement + "AA\", \"type_hex\": "
			"\"41ff4141\", \"raw_hex\": \"78\"", "\"X\": null"},
	};
	for (const auto& testCase : cases) {
		EXPECT_EQ(JsonListing("f", {testCase.attribute}),
			"{\"file\": \"f\", \"attributes\": [{" + testCase.json + "}], \"values\": {"
				+ testCase.values + "}}\n");
	}
	// "file_hex" gives the whole path, not just the bad byte. It is there for E9; the newline is
	// kept by its escape.
	EXPECT_EQ(JsonListing("out/Ren\xE9\n", {}),
		"{\"file\": \"out/Ren" + kReplacement + "\\n\", \"file_hex\": \"6f75742f52656ee90a\", "
		"\"attributes\": [], \"values\": {}}\n");

	// The first attribute of a name gives its value, also where two names
	// become one once their bytes that are not UTF-8 are replaced.
	std::string repeated = JsonListing("f", {Attribute("A", B_STRING_TYPE, std::string("1\0", 2)),
		Attribute("A", B_INT32_TYPE, LittleEndian(2)),
		Attribute("B\xFF", B_INT32_TYPE, LittleEndian(3)),
		Attribute("B\xFE", B_INT32_TYPE, LittleEndian(4))});
	// Only the tail is compared, as the "attributes" list before it still holds all four. The
	// search text cannot match there, where the key is "value".
	EXPECT_EQ(repeated.substr(repeated.find(", \"values\"")),
		", \"values\": {\"A\": \"1\", \"B" + kReplacement + "\": 3}}\n");
}


TEST(ListattrFormatTest, ReadsTheCommandLine)
{
	struct {
		std::vector<std::string> arguments;
		std::string problem;
		// Flags read before a problem stay set: "-lx" fails on x with withValues already true.
		// Help and version lift the need for a file.
		bool withValues, json, help, version;
		std::vector<std::string> files;
	} const cases[] = {
		{{"a", "b"}, "", false, false, false, false, {"a", "b"}},
		{{"-l", "a"}, "", true, false, false, false, {"a"}},
		{{"a", "--json", "b"}, "", false, true, false, false, {"a", "b"}},
		{{"-l", "--json", "a"}, "", true, true, false, false, {"a"}},
		{{"--", "-l", "--json", "--"}, "", false, false, false, false, {"-l", "--json", "--"}},
		{{"-", "a"}, "", false, false, false, false, {"-", "a"}},
		{{"-h"}, "", false, false, true, false, {}},
		{{"--help", "a"}, "", false, false, true, false, {"a"}},
		{{"-V"}, "", false, false, false, true, {}},
		{{"--version"}, "", false, false, false, true, {}},
		{{"-lV"}, "", true, false, false, true, {}},
		{{}, "no file given", false, false, false, false, {}},
		{{"-l"}, "no file given", true, false, false, false, {}},
		{{"--"}, "no file given", false, false, false, false, {}},
		{{"a", "-l"}, "", true, false, false, false, {"a"}},
		{{"--js", "a"}, "", false, true, false, false, {"a"}},
		{{"--he"}, "", false, false, true, false, {}},
		{{"-x", "a"}, "unknown option '-x'", false, false, false, false, {}},
		{{"-lx", "a"}, "unknown option '-x'", true, false, false, false, {}},
		{{"--jsonx", "a"}, "unknown option '--jsonx'", false, false, false, false, {}},
		{{"--json=yes", "a"}, "option '--json' takes no value", false, false, false, false, {}},
		{{"a", "-a"}, "option '-a' needs an attribute name", false, false, false, false, {}},
		{{"a", "--attribute"}, "option '--attribute' needs an attribute name", false, false,
			false, false, {}},
		{{"-\x1B", "a"}, "unknown option '-\\x1b'", false, false, false, false, {}},
	};
	for (const auto& testCase : cases) {
		std::string line;
		for (const std::string& argument : testCase.arguments)
			line += " " + argument;
		SCOPED_TRACE(line);
		// New for each case, so that no flag carries over from the one before.
		ListattrOptions options;
		EXPECT_EQ(ParseListattrArguments(testCase.arguments, options), testCase.problem);
		EXPECT_EQ(options.withValues, testCase.withValues);
		EXPECT_EQ(options.json, testCase.json);
		EXPECT_EQ(options.help, testCase.help);
		EXPECT_EQ(options.version, testCase.version);
		// After a problem the files are left unchecked; the empty lists in those rows promise
		// nothing about them.
		if (testCase.problem.empty()) {
			EXPECT_EQ(options.files, testCase.files);
		}
	}
}


TEST(ListattrFormatTest, ReadsAttributeNamesAndRecursion)
{
	ListattrOptions options;
	// The four ways to give a name: as the next argument, after "=", after a shortened long
	// option, and joined to -a. Options may follow a file, but after "--" even "-a" is a file.
	EXPECT_EQ(ParseListattrArguments({"-a", "MAIL:from", "dir", "--attribute=MAIL:to", "-r",
		"--attr", "MAIL:name", "-aBEOS:TYPE", "--", "-a"}, options), "");
	EXPECT_EQ(options.attributes, (std::vector<std::string>{"MAIL:from", "MAIL:to",
		"MAIL:name", "BEOS:TYPE"}));
	EXPECT_TRUE(options.recursive);
	EXPECT_EQ(options.files, (std::vector<std::string>{"dir", "-a"}));
	// Parsing into the same options again must start afresh: the four earlier names are gone. An
	// empty name is accepted; only a missing argument is a problem.
	EXPECT_EQ(ParseListattrArguments({"--rec", "-a", "", "dir"}, options), "");
	EXPECT_EQ(options.attributes, std::vector<std::string>{""});
	EXPECT_TRUE(options.recursive);
}

}  // namespace
