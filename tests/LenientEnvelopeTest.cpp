// The envelope grammar of --lenient, line by line: what it accepts on its
// own, what a --lenient run takes for a separator (the strict test's
// envelopes included), and which lines still print a "False alarm" note.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "separators/LenientEnvelope.h"
#include "separators/Separators.h"

namespace {

struct EnvelopeCase {
	const char* line;
	bool lenient;  // IsLenientEnvelope
	bool strict;  // IsStartOfMailMessage
};

const EnvelopeCase kCases[] = {
	// Envelopes of other mailbox writers.
	{"From upi at papat.org  Wed Feb  1 19:06:04 2006", true, false},
	{"From owner@example.org Wed Feb  9 23:15 MET 2000", true, false},
	{"From daemon@example.org Sun, 11 Nov 2007 06:58:35 +0200", true, false},
	{"From x@y Tue Jul 10 11:29:44 CEST 2012", true, false},
	{"From x@y Tue Jul 10 9:29 2012", true, false},
	{"From x@y Tue Jul 10 11:29:44 2012 CEST", true, false},
	{"From x@y Tue Jul 10 11:29:44 -0700 2012", true, false},
	{"From x@y Tue Jul 10 11:29:44 utc 2012", true, false},
	{"From x@y 11 Nov 2007 06:58:35", true, false},
	{"From x@y Sun 11 Nov 2007 06:58 GMT", true, false},
	{"From x@y\tSun, 1 Nov 1999 06:58:35 +0200\t ", true, false},
	{"From \tx@y Tue Jul 10 11:29:44 CEST 2012  ", true, false},
	{"From a b c d e f g h Tue Jul 10 11:29:44 CEST 2012", true, false},
	{"From Mon Tue Jul 10 11:29:44 2012", true, true},
	// The sender is any first word, so "Sun," is one here.
	{"From Sun, 11 Nov 2007 06:58:35 +0200", true, false},
	// The strict test's envelopes, which the grammar mostly accepts too.
	{"From someone Fri Mar  8 09:41:07 2002", true, true},
	{"From someone Fri Mar  8 09:41:07 EST 2002", true, true},
	{"From someone Fri Mar  8 09:41:07 2002 -0500", true, true},
	{"From  two-spaces@example.com  Mon Nov  9 21:54:11 1999", true, true},
	{"From someone Sun Dec 31 23:59:59 PDT 1999 +0000", true, true},
	{"From someone Fri Mar 123 09:41:07 2002", false, true},
	{"From someone Fri Mar  8 09:41:07 2102", false, true},
	// Not envelopes.
	{"From perl5-porters:", false, false},
	{"From what I hear on Jan 5 at 10:30 in 2019 it rained", false, false},
	// Words after the time of the RFC 822 form: a body line, not a date.
	{"From me 8 Mar 2002 10:00 until noon", false, false},
	{"From xl.org, netdev@vger.kernel.org,", false, false},
	{"From  Wed Feb  1 19:06:04 2006", false, false},
	{"From Wed Feb  1 19:06:04 2006", false, false},
	{"From ", false, false},
	{"From", false, false},
	{"", false, false},
	{"from x@y Tue Jul 10 11:29:44 2012", false, false},
	{">From x@y Tue Jul 10 11:29:44 2012", false, false},
	{"From x@y tue Jul 10 11:29:44 2012", false, false},
	{"From x@y Tue JUL 10 11:29:44 2012", false, false},
	{"From x@y Tue Jul 100 11:29:44 2012", false, true},
	{"From x@y Tue Jul 10 11:29:4 2012", false, false},
	{"From x@y Tue Jul 10 9:29:44 2012", false, false},
	{"From x@y Tue Jul 10 11:2 2012", false, false},
	{"From x@y Tue Jul 10 11:29:44 1899", false, true},
	{"From x@y Tue Jul 10 11:29:44 12", false, false},
	{"From x@y Tue Jul 10 11:29:44 ABCDEF 2012", false, false},
	{"From x@y Tue Jul 10 11:29:44 CEST CEST 2012", false, false},
	{"From x@y Tue Jul 10 11:29:44 2012 +07", false, false},
	{"From x@y Tue Jul 10 11:29:44 2012 remote from z", false, false},
	{"From x@y Tue Jul 10 2012 11:29:44", false, false},
	{"From x@y Tue,Jul 10 11:29:44 2012", false, false},
	{"From x@y Sun ,11 Nov 2007 06:58:35", false, false},
	{"From x@y 11 Nov 07 06:58:35", false, false},
	{"From x@y 11 Nov 2007", false, false},
	{"From x@y Tue Jul 10 11:29:44", false, false},
};


TEST(LenientEnvelopeTest, Grammar)
{
	for (const EnvelopeCase& testCase : kCases) {
		SCOPED_TRACE(testCase.line);
		EXPECT_EQ(IsLenientEnvelope(testCase.line), testCase.lenient);
	}
}


TEST(LenientEnvelopeTest, LenientRunsKeepTheStrictEnvelopesAndNoteOnlyTheRest)
{
	for (const EnvelopeCase& testCase : kCases) {
		SCOPED_TRACE(testCase.line);
		BString notes;
		bool strict = IsStartOfMailMessage(testCase.line, notes);
		std::string strictNotes(notes.String(), static_cast<size_t>(notes.Length()));
		EXPECT_EQ(strict, testCase.strict);

		notes.MakeEmpty();
		bool lenient = IsStartOfMailMessageLeniently(testCase.line, notes);
		std::string lenientNotes(notes.String(), static_cast<size_t>(notes.Length()));
		EXPECT_EQ(lenient, testCase.lenient || testCase.strict);
		// An envelope of either kind prints nothing; any other line prints
		// what the strict test prints.
		EXPECT_EQ(lenientNotes, lenient ? "" : strictNotes);
		if (testCase.lenient && !testCase.strict) {
			EXPECT_EQ(strictNotes.rfind("False alarm, ", 0), 0u) << strictNotes;
		}
	}
}


TEST(LenientEnvelopeTest, ALongSenderCostsOneScan)
{
	std::string line = "From " + std::string(1 << 20, 'x') + " "
		+ std::string(1 << 20, ' ') + "Wed Feb  1 19:06:04 2006";
	EXPECT_TRUE(IsLenientEnvelope(line.c_str()));
	std::string words = "From";
	for (int i = 0; i < 100000; i++)
		words += " w";
	EXPECT_FALSE(IsLenientEnvelope(words.c_str()));
}



// The grammar of LenientEnvelope.h written as a regular expression, the
// sender as short as it can be: the position of the date that it finds, or
// -1 when it does not match.
long
DateByTheGrammar(const std::string& line)
{
	static const std::string kDay = "(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun)";
	static const std::string kMonth = "(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)";
	static const std::string kDayOfMonth = "[0-9]{1,2}";
	static const std::string kTime = "(?:[0-9]:[0-9]{2}|[0-9]{2}:[0-9]{2}(?::[0-9]{2})?)";
	static const std::string kZone = "(?:[A-Za-z]{1,5}|[+-][0-9]{4})";
	static const std::string kYear = "(?:19|20)[0-9]{2}";
	static const std::string kBlanks = "[ \\t]+";
	static const std::string kCtime = kDay + kBlanks + kMonth + kBlanks + kDayOfMonth + kBlanks
		+ kTime + "(?:" + kBlanks + kZone + ")?" + kBlanks + kYear + "(?:" + kBlanks + kZone
		+ ")?";
	static const std::string kRfc822 = "(?:" + kDay + ",?" + kBlanks + ")?" + kDayOfMonth
		+ kBlanks + kMonth + kBlanks + kYear + kBlanks + kTime + "(?:" + kBlanks + kZone + ")?";
	static const std::regex kEnvelope("^From [ \\t]*[^ \\t][\\s\\S]*?" + kBlanks + "(" + kCtime
		+ "|" + kRfc822 + ")[ \\t]*$");
	std::smatch match;
	if (!std::regex_match(line, match, kEnvelope))
		return -1;
	return static_cast<long>(match.position(1));
}


// Lines near the grammar's edges: every day and month name and near
// misses of them, times, zones and years of each form and length, words
// parted by spaces and tabs, senders of several words or date-like words,
// words after the date, lines cut off at every byte, "From " and prose.
std::vector<std::string>
TrickyLines()
{
	// Each list: the words of the grammar, then near misses.
	const std::vector<std::string> days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun",
		"Mon,", "Sun,", "mon", "Mo", "Monday", "Mox", "Fri,,"};
	const std::vector<std::string> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
		"Aug", "Sep", "Oct", "Nov", "Dec", "jan", "JAN", "Ja", "Janu", "Jux"};
	const std::vector<std::string> daysOfMonth = {"1", "01", "31", "001", "x", "1,"};
	const std::vector<std::string> times = {"9:29", "09:29", "11:29:44", "9:29:44", "11:2",
		"11:29:4", "1:", ":29", "11:29:44:", "112944", "11:2a", "11:29:44.5"};
	const std::vector<std::string> zones = {"", "EST", "CEST", "utc", "Z", "ABCDE", "+0200",
		"-0700", "ABCDEF", "+07", "+02000", "0200", "E1T"};
	const std::vector<std::string> years = {"2012", "1999", "1900", "2099", "12", "1899", "2102",
		"20121", "201a"};
	const std::vector<std::string> blanks = {" ", "  ", "\t", " \t ", ""};
	const std::vector<std::string> senders = {"x@y", "upi at papat.org", "Mon", "Sun,", "1",
		"a b c d e f g h", "averyveryverylongsender@example.org", "9:29", "Jan 1", "2012",
		"Tue Jul 10 11:29:44 2012", ""};
	const std::vector<std::string> ends = {"", " ", "\t", " remote from z", " x", " 12:00",
		" 2012", " EST"};
	const std::vector<const std::vector<std::string>*> lists
		= {&days, &months, &daysOfMonth, &times, &zones, &years, &blanks, &senders, &ends};
	const size_t kGood[] = {9, 12, 3, 3, 8, 4, 4, 11, 1};

	std::vector<std::string> lines;
	std::mt19937 random(20261222);
	// Mostly a word of the grammar, one time in ten a near miss.
	auto pick = [&](const std::vector<std::string>& choices) -> const std::string& {
		size_t good = 0;
		for (size_t i = 0; i < lists.size(); i++) {
			if (lists[i] == &choices)
				good = kGood[i];
		}
		if (random() % 10 != 0)
			return choices[random() % good];
		return choices[good + random() % (choices.size() - good)];
	};
	auto zoneAfter = [&](const std::string& zone) {
		return zone.empty() ? std::string() : pick(blanks) + zone;
	};
	for (int i = 0; i < 20000; i++) {
		std::string line = "From " + std::string(random() % 4 == 0 ? pick(blanks) : "")
			+ pick(senders) + pick(blanks);
		if (random() % 2 == 0) {
			line += pick(days) + pick(blanks) + pick(months) + pick(blanks) + pick(daysOfMonth)
				+ pick(blanks) + pick(times) + zoneAfter(pick(zones)) + pick(blanks) + pick(years)
				+ zoneAfter(pick(zones));
		} else {
			if (random() % 3 != 0)
				line += pick(days) + pick(blanks);
			line += pick(daysOfMonth) + pick(blanks) + pick(months) + pick(blanks) + pick(years)
				+ pick(blanks) + pick(times) + zoneAfter(pick(zones));
		}
		lines.push_back(line + pick(ends));
	}
	// Each name in a date that is otherwise right, in both orders.
	for (const std::string& day : days) {
		for (const std::string& month : months) {
			lines.push_back("From x@y " + day + " " + month + " 10 11:29:44 2012");
			lines.push_back("From x@y " + day + " 10 " + month + " 2012 11:29:44 +0200");
		}
	}
	// Cut off at every byte.
	const char* const whole[] = {
		"From upi at papat.org  Wed Feb  1 19:06:04 2006",
		"From daemon@example.org Sun, 11 Nov 2007 06:58:35 +0200",
		"From x@y Tue Jul 10 11:29:44 CEST 2012 +0000",
		"From x@y\tSun 1 Nov 1999 6:58 GMT\t ",
		"From butler.roe@mail.example.com Mon Jan  1 00:07:07 2001",
		"From a b\tMon Jan  1 00:07:07 2001",
	};
	for (const char* line : whole) {
		std::string text = line;
		for (size_t length = 0; length <= text.size(); length++)
			lines.push_back(text.substr(0, length));
	}
	// Dates in ctime's layout, some of them broken, with and without a sender.
	const char* const layouts[] = {"Mon Jan  1 00:07:07 2001", "Mon Jan 11 00:07:07 2001",
		"Mon Jan \t1 00:07:07 2001", "Mon Jan 1  00:07:07 2001", "Mon\tJan 11 00:07:07 2001",
		"Mon Jan 11 00:07:07\t2001", "Mon Jan 11 0:07:07 2001", "Mon Jan 11 00:07:07 1801",
		"Mon Jan 11 00:07:07  2001", "Mon Jan  1 00:07 EST 2001"};
	for (const char* date : layouts) {
		for (const char* before : {"From ", "From  ", "From \t", "From x", "From x ", "From x\t",
			"From Tue ", "From x Tue ", "From x Fri Jan "}) {
			lines.push_back(before + std::string(date));
			lines.push_back(before + std::string(date) + " ");
		}
	}
	// Prose, with and without colons.
	lines.push_back("From ");
	lines.push_back("From \t ");
	lines.push_back("From here on we walked");
	lines.push_back("From the notes: Mon Jan 10 at 11:29 in 2012");
	lines.push_back("From 10:00 to 11:00 on Tue Jul 10 2012");
	lines.push_back("From what I hear on Jan 5 at 10:30 in 2019 it rained");
	lines.push_back("From me 8 Mar 2002 10:00 until noon");
	return lines;
}


// The scan from the end of the line (and the colon looked for first) finds
// the date exactly where the grammar puts it, on every tricky line.
TEST(LenientEnvelopeTest, FindsTheDateWhereTheGrammarPutsIt)
{
	int envelopes = 0;
	for (const std::string& line : TrickyLines()) {
		SCOPED_TRACE(line);
		long expected = DateByTheGrammar(line);
		const char* date = LenientEnvelopeDate(line.c_str());
		EXPECT_EQ(date == nullptr ? -1 : date - line.c_str(), expected);
		EXPECT_EQ(IsLenientEnvelope(line.c_str()), expected >= 0);
		if (expected >= 0)
			envelopes++;
	}
	// Both kinds of line are well represented.
	EXPECT_GT(envelopes, 4000);
	EXPECT_LT(envelopes, 16000);
}

}  // namespace
