#include "kits/ParseDate.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "kits/DateNames.h"

namespace {

constexpr time_t kHour = 3600;
// 2002-03-08 09:41:07 UTC (date -u -d '2002-03-08 09:41:07' +%s).
constexpr time_t kMarch8 = 1015580467;
// 2002-06-08 09:41:07 UTC, a summer date for the local time cases.
constexpr time_t kJune8 = 1023529267;
// Eastern time with the US rules; both dates above fall on the same side of
// the switch under the rules of 2002 and of today, so no tzdata is needed.
const char* const kEasternTime = "EST5EDT,M3.2.0,M11.1.0";

struct DateCase {
	const char* text;
	time_t expected;
};

// Read with TZ=UTC, so dates without a zone come out as UTC too.
const DateCase kReadCases[] = {
	// RFC 5322
	{"Fri, 08 Mar 2002 09:41:07 +0100", kMarch8 - kHour},
	{"8 Mar 2002 09:41:07 -0500", kMarch8 + 5 * kHour},
	{"Fri, 8 Mar 2002 09:41 +0000", kMarch8 - 7},
	{"Fri, 8 Mar 2002 09:41:07 -0000", kMarch8},
	{"Fri, 8 Mar 2002 09:41:07 +2359", 1015494127},
	{"Fri, 8 Mar 2002 09:41:07 -2359", 1015666807},
	{"Fri, 8 Mar 2002 9:41:07 +0000", kMarch8},
	// Two- and three-digit years
	{"Fri, 8 Mar 02 09:41:07 +0000", kMarch8},
	{"Mon, 8 Mar 49 09:41:07 +0000", 2498809267},
	{"Wed, 8 Mar 50 09:41:07 +0000", -625414733},
	{"Fri, 8 Mar 102 09:41:07 +0000", kMarch8},
	{"8 Mar 999 09:41:07 +0000", 29322207667},
	// Zone names
	{"8 Mar 2002 09:41:07 UT", kMarch8},
	{"8 Mar 2002 09:41:07 UTC", kMarch8},
	{"8 Mar 2002 09:41:07 GMT", kMarch8},
	{"8 Mar 2002 09:41:07 Z", kMarch8},
	{"8 Mar 2002 09:41:07 EST", kMarch8 + 5 * kHour},
	{"8 Mar 2002 09:41:07 EDT", kMarch8 + 4 * kHour},
	{"8 Mar 2002 09:41:07 CST", kMarch8 + 6 * kHour},
	{"8 Mar 2002 09:41:07 CDT", kMarch8 + 5 * kHour},
	{"8 Mar 2002 09:41:07 MST", kMarch8 + 7 * kHour},
	{"8 Mar 2002 09:41:07 MDT", kMarch8 + 6 * kHour},
	{"8 Mar 2002 09:41:07 PST", kMarch8 + 8 * kHour},
	{"8 Mar 2002 09:41:07 PDT", kMarch8 + 7 * kHour},
	// The numeric zone wins over a name after it
	{"Fri, 8 Mar 2002 09:41:07 -0700 (PDT)", kMarch8 + 7 * kHour},
	{"Fri, 8 Mar 2002 09:41:07 -0700 (Pacific Daylight Time)",
		kMarch8 + 7 * kHour},
	{"Fri, 8 Mar 2002 09:41:07 +0200 (CEST)", kMarch8 - 2 * kHour},
	{"Fri, 8 Mar 2002 09:41:07 +0800 (CST)", kMarch8 - 8 * kHour},
	{"Fri, 8 Mar 2002 09:41:07 +0200 CEST", kMarch8 - 2 * kHour},
	// Old mailers' three-digit zone
	{"Mon, 21 Aug 95 13:30:57 -600", 809033457},
	// Spacing, case, names and punctuation
	{"  Fri,\t 8   Mar\t2002  09:41:07   +0000  ", kMarch8},
	{"Fri,\r\n 8 Mar 2002 09:41:07 +0000", kMarch8},
	{"fri, 8 mar 2002 09:41:07 gmt", kMarch8},
	{"FRI, 8 MAR 2002 09:41:07 GMT", kMarch8},
	{"Friday, 8 March 2002 09:41:07 +0000", kMarch8},
	{"Fri 8 Mar 2002 09:41:07 +0000", kMarch8},
	{"Fri, 8, Mar 2002 09:41:07 +0000", kMarch8},
	{"Fri, (a (nested) comment) 8 Mar 2002 09:41:07 +0000", kMarch8},
	{"Fri, 8 Mar 2002 09:41:07 +0000 (with \\) escaped)", kMarch8},
	{"Fri, 8 Mar 2002 09:41:07 -0500 (EST)</field>", kMarch8 + 5 * kHour},
	// A damaged day name adds nothing to the date
	{"Wen, 8 Mar 2002 09:41:07 +0000", kMarch8},
	{", 8 Mar 2002 09:41:07 +0000", kMarch8},
	// AM and PM, and the US month-first order
	{"Wed 29 May 2019 06:09:22 PM EDT", 1559167762},
	{"Wednesday, August 12, 1998 9:25 AM", 902913900},
	{"Wed, 12 Aug 1998 12:05 AM +0000", 902880300},
	{"Wed, 12 Aug 1998 12:05 pm +0000", 902923500},
	// Calendar edges
	{"Thu, 29 Feb 2024 12:00:00 +0000", 1709208000},
	{"Tue, 29 Feb 2000 12:00:00 +0000", 951825600},
	{"Sat, 31 Dec 2016 23:59:60 +0000", 1483228800},
	{"1 Jan 1000 00:00:00 +0000", -30610224000},
	{"31 Dec 9999 23:59:59 +0000", 253402300799},
	{"1 Jan 1970 00:00:00 +0000", 0},
	{"1 Jan 1970 00:00:01 +0100", -3599},
	// ctime
	{"Fri Mar  8 09:41:07 2002", kMarch8},
	{"Fri Mar 8 09:41:07 2002", kMarch8},
	{"Fri Mar  8 09:41:07 EST 2002", kMarch8 + 5 * kHour},
	{"Fri Mar  8 09:41:07 2002 -0500", kMarch8 + 5 * kHour},
	// ctime with a zone name and a numeric zone: the number wins
	{"Fri Mar  8 09:41:07 EST 2002 -0500", kMarch8 + 5 * kHour},
	{"Fri Mar  8 09:41:07 EDT 2002 -0500", kMarch8 + 5 * kHour},
	{"Fri Mar  8 09:41:07 CET 2002 +0100", kMarch8 - kHour},
	{"Fri Mar  8 09:41:07 CEST 2002 +0200 (CEST)", kMarch8 - 2 * kHour},
	{"Fri Mar  8 09:41:07 MSK 2002 +0300", kMarch8 - 3 * kHour},
	// ISO 8601
	{"2002-03-08 09:41:07", kMarch8},
	{"2002-03-08T09:41:07Z", kMarch8},
	{"2002-03-08T09:41:07+01:00", kMarch8 - kHour},
	{"2002-03-08T09:41:07.123+0100", kMarch8 - kHour},
	{"2002-03-08 09:41:07 +0200", kMarch8 - 2 * kHour},
	{"2002-03-08T09:41+01", kMarch8 - 7 - kHour},
};

const char* const kRefusedTexts[] = {
	"",
	"   ",
	"garbage",
	"yesterday",
	"12345",
	"8 3 2002 09:41:07 +0000",
	"Mon, 32 Jan 2002 09:41:07 +0000",
	"Mon, 0 Jan 2002 09:41:07 +0000",
	"Tue, 31 Apr 2002 09:41:07 +0000",
	"Thu, 29 Feb 2001 09:41:07 +0000",
	"Mon, 29 Feb 2100 09:41:07 +0000",
	"Fri, 8 Foo 2002 09:41:07 +0000",
	"Frx 8 Mar 2002 09:41:07 +0000",
	// A month name is its three letters or the whole name
	"8 Marc 2002 09:41:07 +0000",
	"8 Ma 2002 09:41:07 +0000",
	"8 Marchy 2002 09:41:07 +0000",
	// Times and zones out of range
	"Fri, 8 Mar 2002 24:00:00 +0000",
	"Fri, 8 Mar 2002 09:60:00 +0000",
	"Fri, 8 Mar 2002 09:41:61 +0000",
	"Fri, 8 Mar 2002 123:41:07 +0000",
	"Fri, 8 Mar 2002 09:4:07 +0000",
	"Fri, 8 Mar 2002 09:41:07 +2400",
	"Fri, 8 Mar 2002 09:41:07 +0160",
	"Fri, 8 Mar 2002 09:41:07 -3000 (CST)",
	"Fri, 8 Mar 2002 09:41:07 +02",
	"Fri, 8 Mar 2002 09:41:07 +01000",
	"Wed, 12 Aug 1998 13:05 PM +0000",
	"Wed, 12 Aug 1998 00:05 AM +0000",
	// Years
	"Fri, 8 Mar 0999 09:41:07 +0000",
	"Fri, 8 Mar 10000 09:41:07 +0000",
	"Fri, 8 Mar 2 09:41:07 +0000",
	// Zone names that are unknown or ambiguous
	"Fri, 8 Mar 2002 09:41:07 CEST",
	"Fri, 8 Mar 2002 09:41:07 MET",
	"Fri, 8 Mar 2002 09:41:07 JST",
	"Fri, 8 Mar 2002 09:41:07 EET (Eastern European Time)",
	"Fri Mar  8 09:41:07 CEST 2002",
	"Fri Mar  8 09:41:07 CET 2002",
	// Incomplete dates
	"Fri, 8 Mar 2002",
	"Fri, 8 Mar 09:41:07 +0000",
	"Fri Mar  8 09:41:07",
	"Thu Jan 01 00:00:10 +0000",
	"2002-03-08",
	"2002-13-08T09:41:07Z",
	"2002-02-30T09:41:07Z",
	"2002-3-8T09:41:07Z",
	// Trailing text
	"Fri, 8 Mar 2002 09:41:07 +0000 garbage",
	"Fri, 8 Mar 2002 09:41:07 +0000 +0100",
	"Fri Mar  8 09:41:07 EST 2002 -0500 x",
	"Fri Mar  8 09:41:07 EST 2002 PST",
	"Fri Mar  8 09:41:07 -0500 2002 -0500",
	"Fri Mar  8 09:41:07 CET 2002 CET",
	"Fri Mar  8 09:41:07 cet 2002 +0100",
	"Fri Mar  8 09:41:07 CENTRAL 2002 +0100",
	"Fri, 8 Mar 2002 09:41:07 +0000 (PDT) x",
	"Fri, 8 Mar 2002 09:41:07 +0000 (unterminated",
	"Fri, 8 Mar 2002 09:41:07 +0000 (escaped end\\)",
	"Fri, 8 Mar 2002 09:41:07 +0000 </field",
	"Fri, 8 Mar 2002 09:41:07 +0000</field></field>",
	"2002-03-08T09:41:07Zjunk",
};


class ParseDateTest : public testing::Test {
protected:
	void SetUp() override
	{
		const char* previous = getenv("TZ");
		hadTimeZone = previous != nullptr;
		if (hadTimeZone)
			previousTimeZone = previous;
		SetTimeZone("UTC");
	}

	void TearDown() override
	{
		if (hadTimeZone)
			setenv("TZ", previousTimeZone.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
	}

	static void SetTimeZone(const char* zone)
	{
		setenv("TZ", zone, 1);
		tzset();
	}

private:
	bool hadTimeZone = false;
	std::string previousTimeZone;
};


TEST_F(ParseDateTest, ReadsDates)
{
	for (const DateCase& row : kReadCases) {
		SCOPED_TRACE(row.text);
		EXPECT_EQ(parsedate(row.text, -1), row.expected);
		EXPECT_EQ(parsedate(row.text, 0), row.expected);
	}
}


TEST_F(ParseDateTest, RefusesNonDates)
{
	for (const char* text : kRefusedTexts) {
		SCOPED_TRACE(text);
		EXPECT_EQ(parsedate(text, -1), -1);
	}
}


// Every name of the one table of day and month names reads, in full or its
// first three letters, in any case; the envelope tests take only the three
// letters as written. The expected times come from the C library's timegm.
TEST_F(ParseDateTest, EveryDayAndMonthNameReads)
{
	enum Case { kAsWritten, kUpper, kLower };
	auto cased = [](std::string text, Case how) {
		for (char& character : text) {
			int byte = static_cast<unsigned char>(character);
			character = static_cast<char>(how == kUpper ? toupper(byte)
				: how == kLower ? tolower(byte) : byte);
		}
		return text;
	};
	for (int month = 0; month < 12; month++) {
		std::string full = kMonthNames[month];
		for (const std::string& name : {full, full.substr(0, 3)}) {
			for (Case how : {kAsWritten, kUpper, kLower}) {
				std::string text = "1 " + cased(name, how) + " 2002 00:00:00 +0000";
				SCOPED_TRACE(text);
				struct tm parts = {};
				parts.tm_year = 102;
				parts.tm_mon = month;
				parts.tm_mday = 1;
				EXPECT_EQ(parsedate(text.c_str(), -1), timegm(&parts));
			}
		}
		EXPECT_TRUE(IsMonthAbbreviation(full.c_str()));
		EXPECT_FALSE(IsMonthAbbreviation(cased(full, kUpper).c_str()));
		EXPECT_FALSE(IsMonthAbbreviation(cased(full, kLower).c_str()));
		EXPECT_FALSE(IsDayAbbreviation(full.c_str()));
	}
	for (int day = 0; day < 7; day++) {
		std::string full = kDayNames[day];
		for (const std::string& name : {full, full.substr(0, 3)}) {
			std::string text = cased(name, kUpper) + ", 8 Mar 2002 09:41:07 +0000";
			SCOPED_TRACE(text);
			EXPECT_EQ(parsedate(text.c_str(), -1), kMarch8);
		}
		EXPECT_TRUE(IsDayAbbreviation(full.c_str()));
		EXPECT_FALSE(IsDayAbbreviation(cased(full, kLower).c_str()));
		EXPECT_FALSE(IsMonthAbbreviation(full.c_str()));
	}
}


TEST_F(ParseDateTest, DateWithoutZoneIsLocalTime)
{
	SetTimeZone(kEasternTime);
	const DateCase rows[] = {
		{"Fri, 8 Mar 2002 09:41:07", kMarch8 + 5 * kHour},
		{"Sat, 8 Jun 2002 09:41:07", kJune8 + 4 * kHour},
		{"Sat Jun  8 09:41:07 2002", kJune8 + 4 * kHour},
		{"2002-06-08T09:41:07", kJune8 + 4 * kHour},
		{"Fri, 8 Mar 2002 09:41:07 +0000", kMarch8},
		{"Sat, 8 Jun 2002 09:41:07 GMT", kJune8},
		{"Sat, 8 Jun 2002 09:41:07 EST", kJune8 + 5 * kHour},
		{"2002-06-08T09:41:07Z", kJune8},
	};
	for (const DateCase& row : rows) {
		SCOPED_TRACE(row.text);
		EXPECT_EQ(parsedate(row.text, -1), row.expected);
	}
}


// The common form "Mon, 01 Jan 2001 00:07:07 +0000" is read in a quicker
// pass, which a trailing blank turns off: each date of that form, valid or
// not, reads the same with and without one. The dates vary each field over
// its edges (the 29th of February, second 60, zones of 23:59 and 24:00).
TEST_F(ParseDateTest, TheCommonFormReadsAsTheGeneralReadingDoes)
{
	const char* const dayNames[] = {"", "Mon, ", "sun, ", "WED, ", "Fri,", "Foo, ", "Jan, ",
		"Mon , ", "Mo, "};
	const char* const days[] = {"1", "01", "9", "28", "29", "30", "31", "00", "32", "001", "x1"};
	const char* const months[] = {"Jan", "feb", "FEB", "Apr", "Dec", "Foo", "June", "Ja"};
	const char* const years[] = {"2001", "2000", "1900", "2004", "0999", "1000", "9999", "01",
		"20011"};
	const char* const times[] = {"00:07:07", "23:59:60", "24:00:00", "12:60:00", "9:41:07",
		"09:41", "09:41:07.5", "09-41-07"};
	const char* const zones[] = {"+0000", "-0000", "+2359", "-2359", "+2400", "+0060", "+130",
		"+01:00", "GMT", "-0500 (EST)", "+00000", ""};
	for (const char* dayName : dayNames) {
		for (const char* day : days) {
			for (const char* month : months) {
				for (const char* year : years) {
					for (const char* time : times) {
						for (const char* zone : zones) {
							std::string date = std::string(dayName) + day + " " + month + " "
								+ year + " " + time + " " + zone;
							ASSERT_EQ(parsedate(date.c_str(), -1),
								parsedate((date + " ").c_str(), -1)) << date;
						}
					}
				}
			}
		}
	}
	EXPECT_EQ(parsedate("Mon, 01 Jan 2001 00:07:07 +0000", -1), 978307627);
	EXPECT_EQ(parsedate("1 Jan 2001 00:07:07 -0130", -1), 978307627 + 90 * 60);
}


TEST_F(ParseDateTest, SurvivesHostileInput)
{
	std::string highBytes;
	for (int byte = 0x80; byte <= 0xFF; byte++)
		highBytes += static_cast<char>(byte);
	const std::string longDigits(10000, '9');
	const std::string openComments(10000, '(');
	const std::string backslashes(10000, '\\');
	const std::string hostile[] = {
		"99999999999999999999 Jan 2002 09:41:07 +0000",
		"8 Jan 99999999999999999999 09:41:07 +0000",
		"8 Jan 2002 99999999999999999999:41:07 +0000",
		"8 Jan 2002 09:41:07 +99999999999999999999",
		"8 Jan 2002 09:41:07.99999999999999999999 +0000",
		longDigits,
		std::string(10000, 'A'),
		std::string(10000, ' '),
		"Fri, 8 Mar 2002 09:41:07 " + openComments,
		"Fri, 8 Mar 2002 09:41:07 (" + backslashes,
		"Fri, 8 Mar 2002 09:41:07 +0000 (",
		"Fri, 8 Mar 2002 09:41:07 \\",
		highBytes,
		"Fri, 8 Mar 2002 09:41:07 " + highBytes,
		"\xC3\x28, 8 Mar 2002 09:41:07 +0000",
		"Fri, 8 M\xE4r 2002 09:41:07 +0000",
	};
	for (const std::string& text : hostile) {
		SCOPED_TRACE(text.substr(0, 60));
		EXPECT_EQ(parsedate(text.c_str(), -1), -1);
	}

	// Valid dates padded with long harmless parts are still read.
	const std::string padded[] = {
		"Fri, 8 Mar 2002 09:41:07 +0000 (" + std::string(10000, 'x') + ")",
		"2002-03-08T09:41:07." + longDigits + "Z",
		"Fri," + std::string(10000, ' ') + "8 Mar 2002 09:41:07 +0000",
	};
	for (const std::string& text : padded) {
		SCOPED_TRACE(text.substr(0, 60));
		EXPECT_EQ(parsedate(text.c_str(), -1), kMarch8);
	}
}

}	// namespace
