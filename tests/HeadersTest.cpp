#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "mail/Address.h"
#include "mail/Headers.h"
#include "mail/NameForms.h"
#include "tests/WholeReads.h"

namespace {

std::string
Bytes(const BString& text)
{
	return std::string(text.String(), static_cast<size_t>(text.Length()));
}

struct Scan {
	std::vector<std::string> values;
	int64_t headerLength;
	std::string output;
};

Scan
ScanText(const std::string& text)
{
	BString message(text.data(), static_cast<int64_t>(text.size()));
	BString values[kStandardHeaderCount];
	BString notes;
	testing::internal::CaptureStdout();
	int64_t headerLength = ExtractHeaders(message, values, &notes);
	std::fflush(stdout);
	// The scan writes nothing itself: its notes go to its caller.
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	Scan scan{{}, headerLength, Bytes(notes)};
	for (const BString& value : values)
		scan.values.push_back(Bytes(value));
	return scan;
}

struct HeaderCase {
	const char* name;
	std::string text;
	int slot;
	std::string value;
	std::string output = "";  // what the scan prints
};

}  // namespace


TEST(HeadersTest, FillsSlotsFromHeaderFields)
{
	const HeaderCase cases[] = {
		{"plain", "From x Fri Mar  8 09:41:07 2002\r\nSubject: Hello\r\n\r\n", kSubjectSlot,
			"Hello"},
		{"upper case, no space", "Subject: x\r\nSUBJECT:Hello\r\n", kSubjectSlot, "Hello"},
		{"blanks before the colon", "Subject \t: Hello\r\n", kSubjectSlot, "Hello"},
		{"only white space keeps the slot", "Subject: first\r\nSubject:  \t\r\n",
			kSubjectSlot, "first"},
		{"trailing white space stays", "Subject: Hello  \r\n", kSubjectSlot, "Hello  "},
		{"exact names: Topic is not To", "Topic: x\r\n", kToSlot, ""},
		{"exact names: Date-Received is not Date", "Date-Received: y\r\n", kDateSlot, ""},
		{"exact names: a name is not a prefix", "Subjec: y\r\nX-Priority-2: 1\r\n",
			kSubjectSlot, ""},
		{"the later field wins", "Subject: one\r\nSubject: two\r\n", kSubjectSlot, "two"},
		{"X-Priority is not Priority", "X-Priority: 1\r\n", kXPrioritySlot, "1"},
		{"Priority is not X-Priority", "Priority: 1\r\n", kXPrioritySlot, ""},
		{"X-MSMail-Priority", "X-MSMail-Priority: High\r\n", kXMSMailPrioritySlot, "High"},
		{"Reply-To", "reply-to: r@x\r\n", kReplyToSlot, "r@x"},
		{"MIME-Version", "Mime-Version: 1.0\r\n", kMimeVersionSlot, "1.0"},
		{"Cc", "CC: c@x\r\n", kCcSlot, "c@x"},
		{"body lines are not headers", "Subject: s\r\n\r\nSubject: body\r\n", kSubjectSlot,
			"s"},
		{"NUL bytes inside a value are kept", std::string("Subject: a\0b\r\n", 14),
			kSubjectSlot, std::string("a\0b", 3)},
		{"a NUL inside a name is no match", std::string("Sub\0ject: a\r\n", 13),
			kSubjectSlot, ""},
		{"a bare CR inside a value is kept", "Subject: a\rFrom: b\r\n", kSubjectSlot,
			"a\rFrom: b"},
		{"a bare CR hides no header line", "Subject: a\r\rFrom: b\r\n", kFromSlot, ""},
		// The separator line is no field.
		{"an envelope line fills no From",
			"From someone Fri Mar  8 09:41:07 2002\r\n\r\nbody\r\n", kFromSlot, ""},
		{"an envelope line fills no Date",
			"From someone Fri Mar  8 09:41:07 2002\r\nSubject: s\r\n", kDateSlot, ""},
		{"an article line fills nothing", "Article 12 of comp.sys.misc:\r\n", kFromSlot, ""},
		{"a From header after the envelope",
			"From someone Fri Mar  8 09:41:07 2002\r\nFrom: Jane <j@x>\r\n", kFromSlot,
			"Jane <j@x>"},
		// Folded fields are unfolded: CR LF removed, white space kept.
		{"folded Subject", "Subject: first\r\n\tsecond\r\n  third\r\n", kSubjectSlot,
			"first\tsecond  third"},
		{"folded To after an empty first line", "To:\r\n a@x,\r\n b@x\r\n", kToSlot,
			"a@x, b@x"},
		{"a folded From", "From: Jane\r\n <j@x>\r\nSubject: s\r\n", kFromSlot,
			"Jane <j@x>"},
		{"a continuation of blanks only keeps the slot", "Subject: one\r\nSubject:\r\n \r\n",
			kSubjectSlot, "one"},
		{"a continuation with trailing blanks", "Subject: a\r\n b \r\n", kSubjectSlot,
			"a b "},
		{"a continuation other white space starts",
			"Subject: a\r\n\x0b" "b\r\n\x0c" "c\r\n", kSubjectSlot, "a\x0b" "b\x0c" "c"},
		{"a continuation of an unknown field is ignored",
			"Subject: s\r\nX-Other: o\r\n more\r\n", kSubjectSlot, "s"},
		{"a continuation after a line without colon is ignored",
			"Subject: s\r\nno colon\r\n more\r\n", kSubjectSlot, "s",
			"Odd, line with no colon in the header section: \"no colon\".\n"},
		{"a continuation right after the separator is ignored",
			"From someone Fri Mar  8 09:41:07 2002\r\n Subject: s\r\n", kSubjectSlot, ""},
		{"the later folded field wins", "To: a\r\n b\r\nTo: c\r\n d\r\n", kToSlot,
			"c d"},
		{"the empty line ends the field", "Subject: s\r\n\r\n body\r\n", kSubjectSlot, "s"},
		{"a field at the end of the text", "Subject: s\r\n t", kSubjectSlot, "s t"},
		// Encoded words stay as written here.
		{"encoded words are kept", "Subject: =?utf-8?q?caf=C3=A9?=\r\n", kSubjectSlot,
			"=?utf-8?q?caf=C3=A9?="},
	};
	for (const HeaderCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		Scan scan = ScanText(testCase.text);
		EXPECT_EQ(scan.values[testCase.slot], testCase.value);
		EXPECT_EQ(scan.output, testCase.output);
	}
}


// Field names are compared a word at a time: each name matches in any
// mix of cases, and no name with one byte changed, anywhere, matches (a CR
// or "\r" where "-" is, a byte that differs in 0x20 only, "@" for "`").
TEST(HeadersTest, FieldNamesMatchInAnyCaseAndOnlyWhole)
{
	for (int slot = 0; slot < kStandardHeaderCount; slot++) {
		const std::string name = g_StandardHeaders[slot];
		SCOPED_TRACE(name);
		std::vector<std::pair<std::string, bool>> variants;
		std::string lower;
		std::string upper;
		for (char byte : name) {
			lower += static_cast<char>(tolower(static_cast<unsigned char>(byte)));
			upper += static_cast<char>(toupper(static_cast<unsigned char>(byte)));
		}
		variants.push_back({lower, true});
		variants.push_back({upper, true});
		for (size_t at = 0; at < name.size(); at++) {
			for (char replaced : {'\r', '\x0c', '\0', '@', '`', '_', '\x7f'}) {
				std::string changed = name;
				changed[at] = replaced;
				variants.push_back({changed, false});
			}
			std::string shifted = name;
			shifted[at] = static_cast<char>(shifted[at] ^ 0x20);
			bool letter = isalpha(static_cast<unsigned char>(name[at])) != 0;
			variants.push_back({shifted, letter});
			variants.push_back({name.substr(0, at) + name.substr(at + 1), false});
		}
		variants.push_back({name + "s", false});
		for (const auto& [field, matches] : variants) {
			BString values[kStandardHeaderCount];
			HeaderScanner scanner(values);
			std::string line = field + ": v";
			scanner.AddLine(line.data(), static_cast<int64_t>(line.size()));
			scanner.Finish();
			EXPECT_EQ(Bytes(values[slot]), matches ? "v" : "") << "field name " << field;
		}
	}
}


TEST(HeadersTest, MeasuresTheHeaderSection)
{
	struct LengthCase {
		std::string text;
		int64_t headerLength;
	} const cases[] = {
		{"Article 12 of comp.sys.misc:\r\nSubject: s\r\n\r\nbody\r\n", 44},
		{"From x Fri Mar  8 09:41:07 2002\r\nSubject: s\r\n", 45},
		{"From x Fri Mar  8 09:41:07 2002\r\n\r\n", 35},
		{"Subject: s\r\n\r\n\r\n\r\n", 14},
		{"Subject: a\rb\r\n\r\nbody\r\n", 16},
		{"From x Fri Mar  8 09:41:07 2002\r\n\rno empty line\r\n", 49},
	};
	for (const LengthCase& testCase : cases) {
		SCOPED_TRACE(testCase.text);
		EXPECT_EQ(ScanText(testCase.text).headerLength, testCase.headerLength);
	}
}


TEST(HeadersTest, ReportsLinesWithoutColon)
{
	Scan scan = ScanText("Article 1 of g:\r\nno colon here\r\nSubject: s\r\n\r\nno colon\r\n");
	EXPECT_EQ(scan.output,
		"Odd, line with no colon in the header section: \"no colon here\".\n");
	EXPECT_EQ(scan.values[kSubjectSlot], "s");
	for (int slot = 0; slot < kStandardHeaderCount; slot++) {
		if (slot != kSubjectSlot) {
			EXPECT_EQ(scan.values[slot], "") << g_StandardHeaders[slot];
		}
	}
}


// A value of up to 64 KB is kept whole; a longer one, given whole, in
// continuation lines or as the start of a line and the length of the rest,
// keeps its first 64 KB, ending at a character boundary, so that a
// message's values are held in bounded memory.
TEST(HeadersTest, ValuesLongerThan64KilobytesKeepTheirFirst64Kilobytes)
{
	// The limits the manual states, not the code's constants, so that a
	// wrong constant fails here.
	const int64_t kWhole = 1024 * 1024;
	const int64_t kKept = 64 * 1024;
	const std::string e = "\xc3\xa9";  // two bytes, the second at 64 KB
	const std::string start = std::string(static_cast<size_t>(kKept) - 1, 'x') + e;
	const std::string cut = std::string(static_cast<size_t>(kKept) - 1, 'x');
	// 64 KB, after the space before it.
	const std::string whole(static_cast<size_t>(kKept), 'w');
	const std::string justLonger = whole + "w";
	const std::string huge = start + std::string(static_cast<size_t>(kWhole), 'y');
	const std::string half(static_cast<size_t>(kWhole) / 2, 'z');
	struct Case {
		const char* name;
		std::vector<std::string> lines;
		int64_t more;  // the last line goes on for this many bytes
		std::string value;
		int64_t cutFrom;
	};
	const std::vector<Case> cases = {
		{"64 KB, whole", {"Subject: " + whole}, 0, whole, 0},
		{"one byte longer", {"Subject: " + justLonger}, 0, whole,
			static_cast<int64_t>(justLonger.size())},
		{"a continuation line past 64 KB", {"Subject: " + whole, "\tw"}, 0, whole,
			static_cast<int64_t>(whole.size() + 2)},
		{"one long line", {"Subject: " + huge}, 0, cut, static_cast<int64_t>(huge.size())},
		{"continuation lines", {"Subject: " + start + half, " " + half}, 0, cut,
			static_cast<int64_t>(start.size() + 2 * half.size() + 1)},
		{"a line given in part", {"Subject: " + start}, kWhole, cut,
			static_cast<int64_t>(start.size()) + kWhole},
		{"a later field wins", {"Subject: " + huge, "Subject: short"}, 0, "short", 0},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		BString values[kStandardHeaderCount];
		HeaderScanner scanner(values);
		for (const std::string& line : test.lines)
			scanner.AddLine(line.data(), static_cast<int64_t>(line.size()));
		scanner.AddLength(test.more);
		scanner.Finish();
		EXPECT_EQ(Bytes(values[kSubjectSlot]) == test.value, true)
			<< values[kSubjectSlot].Length() << " bytes";
		EXPECT_EQ(scanner.CutFrom(kSubjectSlot), test.cutFrom);
	}
}


TEST(HeadersTest, DerivesTheDisplayName)
{
	struct NameCase {
		const char* from;
		const char* displayName;
	} const cases[] = {
		{"Jane Roe <jane@example.com>", "Jane Roe"},
		{"jane@example.com (Jane Roe)", "Jane Roe"},
		{"\"Roe, Jane\" <jane@example.com>", "Roe, Jane"},
		{"'Jane' <jane@example.com>", "Jane"},
		{"jane@example.com", "jane@example.com"},
		{"  Jane  ", "Jane"},
		{"announce@lists.example.net (Example Announcements)", "Example Announcements"},
		{"Doe, John <john@example.com>", "Doe, John"},
		{"jane@example.com <jane@example.com>", "jane@example.com"},
		{"Jane <a@x>, John <b@x>", "Jane"},
		// The phrase before the angle address: parentheses inside quotes are
		// text, comments in the phrase or after the address are dropped.
		{"\"Smith, John (Sales)\" <js@example.com>", "Smith, John (Sales)"},
		{"\"Bob (work)\" <b@x>", "Bob (work)"},
		{"Jane Roe (home) <jane@example.com>", "Jane Roe"},
		{"Jane (at home) Roe <j@x>", "Jane Roe"},
		{"Jane(Sales)Roe <j@x>", "Jane Roe"},
		{"Nathaniel Borenstein <nsb@example.com> (=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=)",
			"Nathaniel Borenstein"},
		{"Jane <j@x> (home), Bob <b@x>", "Jane"},
		// A ";" ends a group only after its ":".
		{"Jane Roe <j@x>;", "Jane Roe"},
		{"Jane Roe <j@x>; Bob <b@x>", "Jane Roe"},
		{"\"Jane\" \"Roe\" <j@x>", "Jane Roe"},
		{"\"Jane   \t Roe\"  <j@x>", "Jane Roe"},
		{"\"'Jane Roe'\" <j@x>", "Jane Roe"},
		{"\"O'Brien, Pat\" <p@x>", "O'Brien, Pat"},
		// Escapes in quoted strings and comments.
		{"\"Jane \\\"JJ\\\" Roe\" <j@x>", "Jane \"JJ\" Roe"},
		{"\"a\\\\b\" <j@x>", "a\\b"},
		{"\"Jane <boss>\" <j@x>", "Jane <boss>"},
		{"j@x (Jane \\) Roe)", "Jane ) Roe"},
		// Without a phrase, the first comment; nested comments are its text.
		{"j@x (Jane (at home) Roe)", "Jane (at home) Roe"},
		{"<j@x> (Jane Roe)", "Jane Roe"},
		{"(Jane Roe) j@x", "Jane Roe"},
		{"j@x (Jane) (Roe)", "Jane"},
		{"\"\" <j@x> (Jane)", "Jane"},
		// A group's name.
		{"team: a@x, b@y;", "team"},
		{"\"The Team\": Jane <a@x>, b@y;", "The Team"},
		{"undisclosed-recipients:;", "undisclosed-recipients"},
		{"mailto:jane@example.com", "mailto:jane@example.com"},
		// Values that do not read as addresses: the simple rules.
		{"jane@example.com (Jane Roe", "Jane Roe"},
		{"\"Jane Roe <j@x>", "Jane Roe"},
		{"\"Jane (Sales) Roe <j@x>", "Sales"},
		{"j@x Jane) (Roe", "Roe"},
		{"Jane <jane@example.com", "Jane"},
		// A last ">" before the first "<": everything from the "<" on goes.
		{"Jane > x < y", "Jane > x"},
		{"Jane ><x", "Jane >"},
		{"()", "()"},
		{"", ""},
		// A bare address gives the address between the brackets.
		{"<jane@example.com>", "jane@example.com"},
		{" < jane@example.com > ", "jane@example.com"},
		{"\"\" <jane@example.com>", "jane@example.com"},
		{"<jane@example.com", "jane@example.com"},
		{"<a> <b>", "a"},
		{"<>", "<>"},
		{"< >", "< >"},
		{"() <jane@example.com>", "jane@example.com"},
		// Encoded words are decoded once the steps are done.
		{"=?utf-8?q?Ren=C3=A9_Roe?= <r@x>", "Ren\xc3\xa9 Roe"},
		{"\"=?ISO8859-1?Q?Olle_J=E4rnefors?=\" <o@x>", "Olle J\xc3\xa4rnefors"},
		{"\"=?utf-8?q?Ren=C3=A9?= Roe\" <r@x>", "Ren\xc3\xa9 Roe"},
		// A decoded quote is text of the name, but for the trim at its ends.
		{"=?utf-8?q?=22Jane=22_=28home=29?= <j@x>", "Jane\" (home)"},
		{"=?utf-8?q?=22_Jane_=22?= <j@x>", "Jane"},
		{"=?utf-8?q?=22=22?= <j@x>", "=?utf-8?q?=22=22?="},
		{"r@x (=?utf-8?b?UmVuw6k=?=)", "Ren\xc3\xa9"},
		// A decoded bracket or parenthesis is text of the name.
		{"=?utf-8?q?Jane_=3Cboss=3E?= <j@x>", "Jane <boss>"},
		{"=?utf-8?q?a=28b=29?= <j@x>", "a(b)"},
		// Decoded white space is trimmed; nothing left keeps the name as written.
		{"=?utf-8?q?_Jane_?= <j@x>", "Jane"},
		{"=?utf-8?q?__?= <j@x>", "=?utf-8?q?__?="},
		{"=?utf-8?q?" "?= <j@x>", "=?utf-8?q?" "?="},
		{"=?x-unknown?q?Jane?= <j@x>", "=?x-unknown?q?Jane?="},
	};
	for (const NameCase& testCase : cases) {
		SCOPED_TRACE(testCase.from);
		EXPECT_EQ(Bytes(DisplayNameFromSender(BString(testCase.from))),
			testCase.displayName);
	}

	// Names as long as the quick reading takes (256 bytes of value) and
	// longer: past it, past a kilobyte, past 64 KB.
	for (size_t length : {size_t(200), size_t(230), size_t(240), size_t(256), size_t(300),
			 size_t(1100), size_t(70000)}) {
		const std::string name(length, 'a');
		const std::string forms[][2] = {
			{name + " <jane@example.com>", name},
			{"\"" + name + "\" <j@x>", name},
			{"j@x (" + name + ")", name},
			{"<" + name + "@x>", name + "@x"},
			{name, name},
		};
		for (const auto& form : forms) {
			SCOPED_TRACE(std::to_string(length) + " " + form[0].substr(0, 3));
			EXPECT_EQ(Bytes(DisplayNameFromSender(BString(form[0].c_str()))), form[1]);
		}
	}
}


// Only the first mailbox of the value names the sender; what follows it is
// not read, as Python's email.utils.parseaddr does not read it. The middle
// column is what parseaddr gives (its name, else its address); the name is
// that, its encoded words decoded and the ends trimmed.
TEST(HeadersTest, TakesTheFirstMailboxOfTheValue)
{
	struct MailboxCase {
		const char* from;
		const char* parseaddr;
		const char* displayName;
	} const cases[] = {
		{"\"Roe, Jane\" <j@x> more", "Roe, Jane", "Roe, Jane"},
		{"\"Roe, Jane\" <j@x> (c) more", "Roe, Jane", "Roe, Jane"},
		{"Jane <j@x> =?utf-8?Q?caf=C3=A9?=", "Jane", "Jane"},
		{"Jane <j@x> Kim <k@x>", "Jane", "Jane"},
		{"\"Jane\" <j@x> <k@x>", "Jane", "Jane"},
		{"Jane <j@x>, Kim <k@x>", "Jane", "Jane"},
		{"Jane <a@x>; Kim <k@x>", "Jane", "Jane"},
		{"Jane Roe <j@x> \"more", "Jane Roe", "Jane Roe"},
		{"<j@x> Jane Roe", "j@x", "j@x"},
		{"Washington@x, Mutual@x, Inc", "Washington@x", "Washington@x"},
		{"a@x, Jane <j@x>", "a@x", "a@x"},
		{"j@x, (Kim) k@x", "j@x", "j@x"},
		{"j@x (Jane), k@x (Kim)", "Jane", "Jane"},
		{"(Jane) j@x, k@x", "Jane", "Jane"},
		{"j@x (Jane) more", "Jane", "Jane"},
		{"=?ISO-8859-1?Q?=22Stefan_B=E4hr=22?= <s@x>", "=?ISO-8859-1?Q?=22Stefan_B=E4hr=22?=",
			"Stefan B\xc3\xa4hr"},
		{"\"=?utf-8?q?Ren=C3=A9?=\" <r@x>, k@x", "=?utf-8?q?Ren=C3=A9?=", "Ren\xc3\xa9"},
		{"=?utf-8?q?=27Jane_Roe=27?= <j@x> x", "=?utf-8?q?=27Jane_Roe=27?=", "Jane Roe"},
		// A ":" that opens no group stays in the phrase (parseaddr reads it
		// as a group and gives "Jane"); what follows the mailbox still goes.
		{"Re: Jane <j@x> more", "Jane", "Re: Jane"},
		{"Re: Jane <j@x>, Kim <k@x>", "Jane", "Re: Jane"},
	};
	for (const MailboxCase& testCase : cases) {
		SCOPED_TRACE(testCase.from);
		EXPECT_EQ(Bytes(DisplayNameFromSender(BString(testCase.from))),
			testCase.displayName);
	}
}


// The common forms are read by a quicker pass than the lexer's: on values
// built from pieces of every form, and on each piece alone, it gives what
// the lexer gives.
TEST(HeadersTest, TheQuickReadingOfCommonFormsGivesTheLexersName)
{
	const std::vector<std::string> phrases = {"", "Jane Roe", " Jane \t Roe ", "\"Roe, Jane\"",
		"\"\"", "\" \"", "'Jane'", "\"'J'\" R '", "O'Brien", "Doe, John", "\"a\"\"b\"",
		"\"a\" b \"c\"", "\"(x)\"", "\"<x>\"", "\"=\"\"?x?=\"", "=?x", "a=?", "\"x", "'",
		"\"Jane\\\" R\"", "x\x01", "caf\xc3\xa9", "caf\xe9", "a:b", "a;b", "team:", "(c)",
		"a (c)", ")", ">", "\t", "\r", "'\"'", "j@x"};
	const std::vector<std::string> addresses = {"", "<j@x>", " <j@x> ", "<>", "< >", "<j@x",
		"<j>x>", "<a\"b>", "<a(b>", "<mailto:j@x>", "(Jane Roe)", " ( Jane  Roe ) ", "(J (R))",
		"()", "( ' )", "(\"J\")", "(J\\) R)", "(J", "(J) ", "(J) x", "(J) <j@x>",
		"<j@x> (J)", "<j@x>,", "<j@x> , B <b@x>", "<j@x> x", "<j@x>\t", "<j@x>;", "\"",
		"(=?utf-8?q?Ren=C3=A9?=)", "<j@x>\x80"};
	std::vector<std::string> values = {"Jane <a@x>, John <b@x>", "a@x, b@y",
		"undisclosed-recipients:;", "=?utf-8?q?Ren=C3=A9?= <r@x>", "jane@example.com (Jane Roe",
		"Jane > x < y", "\"=?utf-8?q?a?=\" <j@x>", "\"=\"\"?utf-8?q?a?=\" <j@x>"};
	for (const std::string& phrase : phrases) {
		values.push_back(phrase);
		for (const std::string& address : addresses) {
			values.push_back(phrase + address);
			values.push_back(phrase + " " + address);
		}
	}
	// Values on both sides of the 256 bytes that the quick reading takes.
	for (int64_t length : {int64_t(240), int64_t(255), int64_t(256), int64_t(257),
			 int64_t(300), int64_t(1100)}) {
		const std::string tail = " <jane@example.com>";
		const int64_t tailLength = static_cast<int64_t>(tail.size());
		for (int64_t letters : {length - tailLength, length - 2, length}) {
			values.push_back(std::string(static_cast<size_t>(letters), 'a') + tail);
			// Appended, not "\"" + std::string: g++ 12's -O3 warns of an
			// overlap in that (-Wrestrict) that is not there.
			std::string quoted(1, '"');
			quoted.append(static_cast<size_t>(letters), 'b');
			quoted += '"';
			values.push_back(quoted + tail);
			values.push_back("j@x (" + std::string(static_cast<size_t>(letters), 'c') + ")");
		}
	}
	for (const std::string& value : values) {
		BString from(value.data(), static_cast<int64_t>(value.size()));
		EXPECT_EQ(Bytes(DisplayNameFromSender(from)), Bytes(DisplayNameByLexer(from)))
			<< "From: " << value.substr(0, 300);
	}
}


// Values of ASCII without "=" are told final a word at a time: a byte of
// Windows-1252 or an encoded word anywhere in a value of any length is
// still decoded, and an "=" alone changes nothing.
TEST(HeadersTest, DecodingFindsEightBitBytesAndEncodedWordsAnywhere)
{
	for (size_t length = 1; length <= 24; length++) {
		for (size_t at = 0; at < length; at++) {
			struct Case {
				std::string inserted;
				std::string decoded;
			} const cases[] = {
				{"\xe9", "\xc3\xa9"},
				{"=?utf-8?q?=C3=A9?=", "\xc3\xa9"},
				{"=", "="},
			};
			for (const Case& test : cases) {
				std::string before(at, 'a');
				std::string after(length - at - 1, 'b');
				std::string value = before + test.inserted + after;
				BString values[kStandardHeaderCount];
				values[kSubjectSlot].SetTo(value.data(), static_cast<int64_t>(value.size()));
				DecodeHeaderValues(values);
				EXPECT_EQ(Bytes(values[kSubjectSlot]), before + test.decoded + after)
					<< "Subject: " << value;
			}
		}
	}
}


TEST(HeadersTest, FileNameFormIsSafeInShellsAndTerminals)
{
	struct FormCase {
		std::string displayName;
		std::string form;
	} const cases[] = {
		{"Jane Roe", "Jane Roe"},
		{"", ""},
		{"a/b\\c", "a-b-c"},
		{"a<b>c", "a-b-c"},
		{std::string("a\0b", 3), "a-b"},
		{"a\tb", "a b"},
		{"a\x01" "b\x1b[31mc\x1f" "d\x7f" "e", "a-b-[31mc-d-e"},
		{"a\rb\nc", "a-b-c"},
		// Bidirectional embeddings, overrides and isolates.
		{"a\xe2\x80\xaa" "b\xe2\x80\xae" "c", "a-b-c"},
		{"a\xe2\x81\xa6" "b\xe2\x81\xa9" "c", "a-b-c"},
		// Their neighbours stay: U+2029, U+202F, U+2065, U+206A.
		{"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
			"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
		// C1 controls (U+0080 to U+009F); U+00A0 stays.
		{"a\xc2\x80" "b\xc2\x9b" "c\xc2\xa0" "d", "a-b-c\xc2\xa0" "d"},
		{"\xc2\x9bx", "_x"},
		{"a\xe2\x80", "a\xe2\x80"},
		{"caf\xc3\xa9 \xe9", "caf\xc3\xa9 \xe9"},
		// No name reads as an option or hides itself.
		{"-rf", "_rf"},
		{".hidden", "_hidden"},
		{"<>", "_-"},
		{"/x", "_x"},
		{"\x01x", "_x"},
		{"\xe2\x80\xaex", "_x"},
		{"\tx", " x"},
		{"a-b.c", "a-b.c"},
	};
	for (const FormCase& testCase : cases) {
		SCOPED_TRACE(testCase.displayName);
		BString name(testCase.displayName.data(),
			static_cast<int64_t>(testCase.displayName.size()));
		EXPECT_EQ(Bytes(FileNameForm(name)), testCase.form);
	}
}


TEST(HeadersTest, CandidatePathsAreNumberedAndFitTheNameLimit)
{
	BString date("Fri Mar  8 09:41:07 2002");
	EXPECT_EQ(Bytes(CandidatePath("out/", BString("Jane Roe"), date, 1)),
		"out/Jane Roe - Fri Mar  8 09:41:07 2002");
	EXPECT_EQ(Bytes(CandidatePath("", BString("Jane Roe"), date, 2)),
		"Jane Roe - Fri Mar  8 09:41:07 2002 - 1");
	EXPECT_EQ(Bytes(CandidatePath("", BString(""), date, 99)),
		" - Fri Mar  8 09:41:07 2002 - 98");

	// "é" is two bytes: a cut never falls between them.
	std::string longName;
	for (int i = 0; i < 200; i++)
		longName += "\xc3\xa9";
	BString form(longName.c_str());
	for (int attempt : {1, 2, 11, 99}) {
		SCOPED_TRACE(attempt);
		std::string path = Bytes(CandidatePath("some/dir/", form, date, attempt));
		std::string name = path.substr(9);
		EXPECT_LE(name.size(), static_cast<size_t>(NAME_MAX));
		EXPECT_GE(name.size(), static_cast<size_t>(NAME_MAX - 1));
		size_t cut = name.find(" - Fri");
		ASSERT_NE(cut, std::string::npos);
		EXPECT_EQ(cut % 2, 0u);
		EXPECT_EQ(name.substr(0, cut), longName.substr(0, cut));
	}
}


TEST(HeadersTest, CutsAtCharacterBoundaries)
{
	struct CutCase {
		const char* name;
		int64_t maximum;
		const char* cut;
	} const cases[] = {
		{"abc", 5, "abc"},
		{"abc", 2, "ab"},
		{"a\xc3\xa9", 2, "a"},
		{"a\xe2\x82\xac", 3, "a"},
		{"a\xe2\x82\xac", 4, "a\xe2\x82\xac"},
		{"\xf0\x9f\x98\x80z", 3, ""},
		{"abc", 0, ""},
		{"abc", -4, ""},
	};
	for (const CutCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		EXPECT_EQ(Bytes(CutAtCharacterBoundary(BString(testCase.name), testCase.maximum)),
			testCase.cut);
	}
}
