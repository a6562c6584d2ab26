#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "mailfile/Headers.h"
#include "mailfile/UniqueName.h"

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
	testing::internal::CaptureStdout();
	int64_t headerLength = ExtractHeaders(message, values);
	std::fflush(stdout);
	Scan scan{{}, headerLength, testing::internal::GetCapturedStdout()};
	for (const BString& value : values)
		scan.values.push_back(Bytes(value));
	return scan;
}

struct HeaderCase {
	const char* name;
	std::string text;
	int slot;
	std::string value;
};

}  // namespace


TEST(HeadersTest, FillsSlotsFromHeaderLines)
{
	const HeaderCase cases[] = {
		{"plain", "From x Fri Mar  8 09:41:07 2002\r\nSubject: Hello\r\n\r\n", kSubjectSlot,
			"Hello"},
		{"upper case, no space", "Subject\r\nSUBJECT:Hello\r\n", kSubjectSlot, "Hello"},
		{"only white space keeps the slot", "Subject: first\r\nSubject:  \t\r\n",
			kSubjectSlot, "first"},
		{"trailing white space stays", "Subject: Hello  \r\n", kSubjectSlot, "Hello  "},
		{"prefix match: Topic fills To", "Topic: x\r\n", kToSlot, "x"},
		{"prefix match: Date-Received fills Date", "Date-Received: y\r\n", kDateSlot, "y"},
		{"the later line wins", "Subject: one\r\nSubject: two\r\n", kSubjectSlot, "two"},
		{"folded value keeps its first line", "Subject: first\r\n\tsecond\r\n",
			kSubjectSlot, "first"},
		{"envelope line fills From from its first colon",
			"From someone Fri Mar  8 09:41:07 2002\r\n\r\nbody\r\n", kFromSlot,
			"41:07 2002"},
		{"a From header replaces the envelope's value",
			"From someone Fri Mar  8 09:41:07 2002\r\nFrom: Jane <j@x>\r\n", kFromSlot,
			"Jane <j@x>"},
		{"X-Priority is not Priority", "X-Priority: 1\r\n", kXPrioritySlot, "1"},
		{"X-MSMail-Priority", "X-MSMail-Priority: High\r\n", kXMSMailPrioritySlot, "High"},
		{"Reply-To", "reply-to: r@x\r\n", kReplyToSlot, "r@x"},
		{"MIME-Version", "Mime-Version: 1.0\r\n", kMimeVersionSlot, "1.0"},
		{"body lines are not headers", "Subject: s\r\n\r\nSubject: body\r\n", kSubjectSlot,
			"s"},
		{"NUL bytes inside a value are kept", std::string("Subject: a\0b\r\n", 14),
			kSubjectSlot, std::string("a\0b", 3)},
		{"a bare CR inside a value is kept", "Subject: a\rFrom: b\r\n", kSubjectSlot,
			"a\rFrom: b"},
		{"a bare CR hides no header line", "Subject: a\r\rFrom: b\r\n", kFromSlot, ""},
	};
	for (const HeaderCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		Scan scan = ScanText(testCase.text);
		EXPECT_EQ(scan.values[testCase.slot], testCase.value);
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


TEST(HeadersTest, DerivesTheDisplayName)
{
	struct NameCase {
		const char* from;
		const char* displayName;
	} const cases[] = {
		{"Jane Roe <jane@example.com>", "Jane Roe"},
		{"jane@example.com (Jane Roe)", "Jane Roe"},
		{"Jane Roe (home) <jane@example.com>", "home"},
		{"\"Roe, Jane\" <jane@example.com>", "Roe, Jane"},
		{"'Jane' <jane@example.com>", "Jane"},
		{"<jane@example.com>", "<jane@example.com>"},
		{"jane@example.com", "jane@example.com"},
		{"  Jane  ", "Jane"},
		{"jane@example.com (Jane Roe", "Jane Roe"},
		{"Jane <jane@example.com", "Jane"},
		{"Jane > x < y", "Jane > x"},
		{"Jane <a> and <b> Roe", "Jane  Roe"},
		{"()", "()"},
		{"", ""},
		{"41:07 2002", "41:07 2002"},
	};
	for (const NameCase& testCase : cases) {
		SCOPED_TRACE(testCase.from);
		EXPECT_EQ(Bytes(DisplayNameFromSender(BString(testCase.from))),
			testCase.displayName);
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
