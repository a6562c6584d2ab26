#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/Escaping.h"
#include "separators/SeparatorPolicy.h"
#include "separators/Separators.h"

namespace {

// A row describes one of three outcomes: a separator, a line rejected in silence, or a line
// rejected with a note. The tables pair a reason only with a false verdict.
struct SeparatorCase {
	const char* line;
	bool isSeparator;
	// The false-alarm reason printed, or null when nothing is printed.
	const char* falseAlarm;
};

// Builds the complete note, newline included: "From someone" with kDay gives False alarm, not a
// valid day of the week in "From someone". Tabs are the only bytes translated here, so a new row
// whose line the escaping changes in some other way needs more handling.
std::string
ExpectedOutput(const SeparatorCase& testCase)
{
	if (testCase.falseAlarm == nullptr)
		return "";
	// The notes show a tab escaped, as every control byte.
	std::string quoted;
	for (const char* cursor = testCase.line; *cursor != '\0'; cursor++)
		quoted += *cursor == '\t' ? std::string("\\t") : std::string(1, *cursor);
	return std::string("False alarm, ") + testCase.falseAlarm + " in \"" + quoted + "\".\n";
}

// These reasons are compared as part of the whole output, so they must match the printed text byte
// for byte, spelling included.
const char* const kDay = "not a valid day of the week";
const char* const kMonth = "not a valid month name";
const char* const kDayNumber = "not a valid day of the month number";
const char* const kTime = "not a valid time value";
const char* const kYear = "not a valid 4 digit year";
const char* const kExtra = "extra stuff after the year/time zone";

// The silent rejections are lines that do not start with "From" and a space; from "From " on, a
// rejection carries a note. The reason names the first field that fails, reading left to right:
// "Friday" passes as far as "Fri" and is reported as a bad month, and "20021" yields a year of
// four digits with the last 1 as extra stuff. Trailing spaces are accepted, a trailing tab is not.
const SeparatorCase kMailCases[] = {
	{"From someone Fri Mar  8 09:41:07 2002", true, nullptr},
	{"From someone Fri Mar  8 09:41:07 EST 2002", true, nullptr},
	{"From someone Fri Mar  8 09:41:07 2002 -0500", true, nullptr},
	{"From someone Fri Mar  8 09:41:07 2002 +0100", true, nullptr},
	{"From someone Tue Jan  1 00:00:00 2002", true, nullptr},
	{"From someone Fri Mar  8 09:41:07 2002   ", true, nullptr},
	{"From  two-spaces@example.com  Mon Nov  9 21:54:11 1999", true, nullptr},
	{"From someone Fri Mar 123 09:41:07 2002", true, nullptr},
	{"From someone Sun Dec 31 23:59:59 PDT 1999 +0000", true, nullptr},
	{"From: someone", false, nullptr},
	{">From someone Fri Mar  8 09:41:07 2002", false, nullptr},
	{"from someone Fri Mar  8 09:41:07 2002", false, nullptr},
	{"From", false, nullptr},
	{"", false, nullptr},
	{"From Fri Mar  8 09:41:07 2002", false, kDay},
	{"From someone", false, kDay},
	{"From ", false, kDay},
	{"From here on we walked", false, kDay},
	{"From someone fri Mar  8 09:41:07 2002", false, kDay},
	{"From someone Fr", false, kDay},
	{"From someone Friday Mar  8 09:41:07 2002", false, kMonth},
	{"From someone Fri\tMar  8 09:41:07 2002", false, kMonth},
	{"From someone Fri MAR  8 09:41:07 2002", false, kMonth},
	{"From someone Fri Mar x 09:41:07 2002", false, kDayNumber},
	{"From someone Fri Mar", false, kDayNumber},
	{"From someone Fri Mar  8 9:05:00 2002", false, kTime},
	{"From someone Fri Mar  8 09:41 2002", false, kTime},
	{"From someone Fri Mar  8 09:41:0", false, kTime},
	{"From someone Fri Mar  8\t09:41:07 2002", false, kTime},
	{"From someone Fri Mar  8 09:41:07 02", false, kYear},
	{"From someone Fri Mar  8 09:41:07 CEST 2002", false, kYear},
	{"From someone Fri Mar  8 09:41:07 est 2002", false, kYear},
	{"From someone Fri Mar  8 09:41:07", false, kYear},
	{"From someone Fri Mar  8 09:41:07 2002 -05", false, kExtra},
	{"From someone Fri Mar  8 09:41:07 2002 remote from x", false, kExtra},
	{"From someone Fri Mar  8 09:41:07 20021", false, kExtra},
	{"From someone Fri Mar  8 09:41:07 2002\t", false, kExtra},
};

const char* const kNumber = "not a valid article number";
const char* const kOf = "article line \"of\" misssing";
const char* const kColon = "article doesn't end with a colon";

// The space after "Article" decides between silence and a note: "Article" alone prints nothing,
// "Article " reports the number. Spacing after that is loose, as "7of x:" passes, but the colon
// must be the last byte and the group name may not hold a space.
const SeparatorCase kArticleCases[] = {
	{"Article 12 of comp.sys.misc:", true, nullptr},
	{"Article 7 of :", true, nullptr},
	{"Article 7of x:", true, nullptr},
	{"Article   7   of   x:", true, nullptr},
	{"Articles 3 of y:", false, nullptr},
	{"Article", false, nullptr},
	{"article 12 of x:", false, nullptr},
	{"Article x of y:", false, kNumber},
	{"Article ", false, kNumber},
	{"Article 7 in y:", false, kOf},
	{"Article 7 of", false, kOf},
	{"Article 7 of x: more", false, kColon},
	{"Article 7 of x", false, kColon},
	{"Article 7 of x::", false, kColon},
	{"Article 7 of x y:", false, kColon},
};

std::string
Bytes(const BString& text)
{
	return std::string(text.String(), static_cast<size_t>(text.Length()));
}


// Each test appends its note to the caller's notes, after what they held,
// and writes nothing itself.
void
CheckCases(const SeparatorCase* begin, const SeparatorCase* end,
	bool (*test)(const char*, BString&))
{
	for (const SeparatorCase* testCase = begin; testCase != end; testCase++) {
		SCOPED_TRACE(testCase->line);
		BString notes("earlier\n");
		testing::internal::CaptureStdout();
		bool result = test(testCase->line, notes);
		std::fflush(stdout);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
		EXPECT_EQ(result, testCase->isSeparator);
		EXPECT_EQ(Bytes(notes), "earlier\n" + ExpectedOutput(*testCase));
	}
}

}  // namespace


TEST(SeparatorsTest, MailEnvelopeLines)
{
	CheckCases(std::begin(kMailCases), std::end(kMailCases), IsStartOfMailMessage);
}


// The same test without its notes, for choosing the run's envelope test.
TEST(SeparatorsTest, StrictEnvelopeIsTheSameTestWithoutNotes)
{
	for (const SeparatorCase& testCase : kMailCases) {
		SCOPED_TRACE(testCase.line);
		testing::internal::CaptureStdout();
		bool result = IsStrictEnvelope(testCase.line);
		std::fflush(stdout);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
		EXPECT_EQ(result, testCase.isSeparator);
	}
}


TEST(SeparatorsTest, UsenetArticleLines)
{
	CheckCases(std::begin(kArticleCases), std::end(kArticleCases),
		IsStartOfUsenetArticle);
}


TEST(SeparatorsTest, EachTestIsSilentOnTheOthersSeparator)
{
	BString notes;
	EXPECT_FALSE(IsStartOfMailMessage("Article 12 of comp.sys.misc:", notes));
	EXPECT_FALSE(IsStartOfUsenetArticle("From someone Fri Mar  8 09:41:07 2002", notes));
	EXPECT_EQ(Bytes(notes), "");
}


// A note quotes its line as the escaping does, whether the line is plain
// text (put into the note as it is) or not: every byte value at each place
// of a run of eight, quotes and backslashes, UTF-8 that is kept, escaped or
// ill-formed, and lines about as long as a note quotes, cut inside a
// character or not.
TEST(SeparatorsTest, NotesQuoteTheLineAsTheEscapingDoes)
{
	std::vector<std::string> lines;
	for (int byte = 1; byte < 256; byte++) {
		for (size_t place = 0; place < 10; place++) {
			std::string line = "From someone here and there";
			line[13 + place] = static_cast<char>(byte);
			lines.push_back(line);
		}
	}
	lines.push_back("From someone \"quoted\" and back\\slashed");
	lines.push_back("From someone caf\xC3\xA9 \xE2\x80\xAE reversed \xC2\x85 \xE2\x80 cut");
	for (size_t length = 190; length <= 212; length++) {
		lines.push_back("From someone " + std::string(length - 13, 'x'));
		lines.push_back("From someone " + std::string(length - 15, 'x') + "\xC3\xA9");
		lines.push_back("From someone " + std::string(length - 16, 'x') + "\xE2\x82\xAC");
	}
	lines.push_back("From someone " + std::string(5000, 'x'));

	for (const std::string& line : lines) {
		SCOPED_TRACE(QuotedText(line));
		BString notes;
		EXPECT_FALSE(IsStartOfMailMessage(line.c_str(), notes));
		EXPECT_EQ(Bytes(notes),
			"False alarm, not a valid day of the week in \"" + QuotedText(line) + "\".\n");
	}
}


// The run's envelope test comes from the options and the first line of
// text; only a line that nothing but the lenient grammar takes makes the run
// lenient by itself, with its note.
TEST(SeparatorsTest, TheFirstLineChoosesTheEnvelopeTest)
{
	const std::string kMailman = "From upi at papat.org  Wed Feb  1 19:06:04 2006";
	const std::string kStrict = "From someone Fri Mar  8 09:41:07 2002";
	const std::string kNote = "Reading with --lenient: the first line is the envelope of another "
		"mailbox writer.\n";
	struct ChoiceCase {
		EnvelopeChoice choice;
		std::string firstLine;
		bool lenient;
		bool noted;
	};
	const ChoiceCase cases[] = {
		{EnvelopeChoice::kFromFirstLine, kMailman, true, true},
		{EnvelopeChoice::kFromFirstLine, kStrict, false, false},
		{EnvelopeChoice::kFromFirstLine, "Hello", false, false},
		{EnvelopeChoice::kFromFirstLine, "", false, false},
		{EnvelopeChoice::kFromFirstLine, kMailman.substr(0, 10) + std::string(1, '\0')
			+ kMailman.substr(10), false, false},
		{EnvelopeChoice::kStrict, kMailman, false, false},
		{EnvelopeChoice::kLenient, kMailman, true, false},
		{EnvelopeChoice::kLenient, "Hello", true, false},
	};
	for (const ChoiceCase& test : cases) {
		SCOPED_TRACE(QuotedText(test.firstLine));
		SeparatorPolicy policy;
		BString notes;
		policy.Choose(test.choice, test.firstLine.data(), test.firstLine.size(), notes);
		EXPECT_EQ(policy.Lenient(), test.lenient);
		EXPECT_EQ(Bytes(notes), test.noted ? kNote : "");
	}
	SeparatorPolicy none;
	BString notes;
	none.Choose(EnvelopeChoice::kFromFirstLine, nullptr, 0, notes);
	EXPECT_FALSE(none.Lenient());
	EXPECT_EQ(Bytes(notes), "");
}


// The lines the tests see: trimmed of trailing control bytes by the caller,
// at most 64 KB, without NUL; a run with --strict counts the false alarms
// that --lenient would take for envelopes, even after an empty line.
TEST(SeparatorsTest, ThePolicyShowsTheTestsOnlyTheirLines)
{
	EXPECT_EQ(TrimmedLength("From a\t\r\n", 9), 6u);
	EXPECT_EQ(TrimmedLength("\x01\x1F", 2), 0u);
	EXPECT_EQ(TrimmedLength("x\x7F\r", 3), 2u);

	SeparatorPolicy strict;
	BString notes;
	strict.Choose(EnvelopeChoice::kStrict, nullptr, 0, notes);
	const std::string kEnvelope = "From someone Fri Mar  8 09:41:07 2002";
	EXPECT_TRUE(strict.IsSeparator(kEnvelope.data(), kEnvelope.size(), true, notes));
	// The length given is the line: the bytes after it are not looked at.
	EXPECT_FALSE(strict.IsSeparator(kEnvelope.data(), 20, true, notes));
	const std::string kMailman = "From upi at papat.org  Wed Feb  1 19:06:04 2006";
	EXPECT_FALSE(strict.IsSeparator(kMailman.data(), kMailman.size(), true, notes));
	EXPECT_EQ(strict.LenientEnvelopeCount(), 1);
	EXPECT_EQ(Bytes(notes), "False alarm, not a valid day of the month number in "
		"\"From someone Fri Mar\".\n"
		"False alarm, not a valid day of the week in \"" + kMailman + "\".\n");

	notes.MakeEmpty();
	std::string withNul = "From someone x";
	withNul[13] = '\0';
	std::string atLimit = "From " + std::string(kMaximumSeparatorLength - 5, 'x');
	std::string overLimit = atLimit + "x";
	EXPECT_FALSE(strict.IsSeparator(withNul.data(), withNul.size(), true, notes));
	EXPECT_FALSE(strict.IsSeparator(overLimit.data(), overLimit.size(), true, notes));
	EXPECT_EQ(Bytes(notes), "");
	EXPECT_FALSE(strict.IsSeparator(atLimit.data(), atLimit.size(), true, notes));
	EXPECT_EQ(Bytes(notes), "False alarm, not a valid day of the week in \""
		+ QuotedText(atLimit) + "\".\n");

	SeparatorPolicy lenient;
	notes.MakeEmpty();
	lenient.Choose(EnvelopeChoice::kLenient, nullptr, 0, notes);
	EXPECT_TRUE(lenient.IsSeparator(kMailman.data(), kMailman.size(), false, notes));
	EXPECT_EQ(lenient.LenientEnvelopeCount(), 0);
	EXPECT_EQ(Bytes(notes), "");
}


// Which lines open a message, by the run's envelope test and whether the
// line before was empty: a run that reads strictly because its first line
// is a strict envelope takes another writer's envelope after an empty line,
// without a note; --strict never does, --lenient always does.
TEST(SeparatorsTest, AnotherWritersEnvelopeAfterAnEmptyLineOpensAMessage)
{
	const std::string kStrictFirstLine = "From someone Fri Mar  8 09:41:07 2002";
	struct Line {
		const char* name;
		std::string text;
		bool lenientEnvelope;  // taken by the lenient grammar, refused by the strict test
	} const lines[] = {
		{"strict", kStrictFirstLine, false},
		{"Gmail", "From 1590000000000000000@xxx Mon Aug 21 15:13:24 +0000 2017", true},
		{"Mailman", "From upi at papat.org  Wed Feb  1 19:06:04 2006", true},
		{"no seconds", "From 3k!asg Fri Aug 11 16:11 EDT 1989", true},
		{"body text", "From here on we walked.", false},
	};
	struct Run {
		const char* name;
		EnvelopeChoice choice;
	} const runs[] = {
		{"default", EnvelopeChoice::kFromFirstLine},
		{"--strict", EnvelopeChoice::kStrict},
		{"--lenient", EnvelopeChoice::kLenient},
	};
	for (const Run& run : runs) {
		for (const Line& line : lines) {
			for (bool afterEmptyLine : {true, false}) {
				SCOPED_TRACE(std::string(run.name) + ", " + line.name
					+ (afterEmptyLine ? ", after an empty line" : ""));
				SeparatorPolicy policy;
				BString notes;
				policy.Choose(run.choice, kStrictFirstLine.data(), kStrictFirstLine.size(),
					notes);
				EXPECT_FALSE(policy.Lenient() && run.choice != EnvelopeChoice::kLenient);
				bool strict = line.text == kStrictFirstLine;
				bool opens = strict
					|| (line.lenientEnvelope && (run.choice == EnvelopeChoice::kLenient
						|| (run.choice == EnvelopeChoice::kFromFirstLine && afterEmptyLine)));
				EXPECT_EQ(policy.IsSeparator(line.text.data(), line.text.size(), afterEmptyLine,
					notes), opens);
				// A line that opens a message has no note; the others are
				// false alarms, counted for the hint when --lenient takes them.
				EXPECT_EQ(notes.IsEmpty(), opens);
				EXPECT_EQ(policy.LenientEnvelopeCount(), line.lenientEnvelope && !opens ? 1 : 0);
			}
		}
	}
}
