// Date parser for mail Date header values and envelope dates.
//
// Forms read (names of days, months and zones in any letter case, any run of
// spaces, tabs, line breaks and parenthesised comments between the parts):
//   RFC 5322:  [Fri[,]] 8 Mar 2002 09:41[:07] +0100 [(comment)]
//              with two-digit years (00-49 -> 20xx, 50-99 -> 19xx), three-digit
//              years (+1900), full day and month names, a comma after the day
//              number, an AM/PM marker after the time, and the zone names UT,
//              UTC, GMT, Z, EST, EDT, CST, CDT, MST, MDT, PST and PDT.
//   US order:  [Wednesday,] August 12, 1998 9:25 AM
//   ctime:     Fri Mar  8 09:41:07 [EST] 2002 [-0500] (with both zones the
//              number wins, and the name may be any of two to five capitals)
//   ISO 8601:  2002-03-08[T| ]09:41[:07[.123]][Z|+01:00|+0100|+01]
// Numeric zones are +hhmm or -hhmm (also +hh:mm, and the three-digit -hmm
// some old mailers wrote); hours up to 23, minutes up to 59. "-0000" is UTC.
// A date with no zone is local time, converted by mktime() as the C library
// does; a date with a zone is converted with our own calendar arithmetic.
// Second 60 (a leap second) is accepted and rolls over to the next minute.
// The day of the week, when given, is not checked against the date, and a
// damaged one is ignored when a comma ends it (", 8 Mar", "Wen, 8 Mar"), as
// other mail readers do: it adds nothing to the date.
//
// Deliberately refused (-1): zone names outside the list above ("CEST",
// "MET", "JST", "EET" ...), because many of them are ambiguous (CST is also
// China, IST is India, Israel and Ireland) and guessing would give a plainly
// wrong time. A name after a numeric zone, in parentheses ("+0200 (CEST)")
// or as an upper-case word ("+0200 CEST"), is fine: the number wins.
// Also refused: unknown day or month words, numeric months outside ISO
// dates, years outside 1000..9999, impossible days (31 Apr, 29 Feb 2001),
// out-of-range times or zones, a date without a time or a year, unterminated
// comments, and any trailing text other than spaces, comments and one
// markup end tag such as "</field>", which text exported from XML often has.
// The instant 1969-12-31 23:59:59 UTC returns -1 like a refusal does.

#include "kits/ParseDate.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <limits>

#include "kits/DateNames.h"
#include "text/Ascii.h"

namespace {

constexpr int kMaximumWordLength = 12;
constexpr int kMinimumYear = 1000;
constexpr int kMaximumYear = 9999;
constexpr long long kSecondsPerDay = 86400;

// A name of kits/DateNames.h in lower case, as words are compared.
struct LowerCaseName {
	char text[kLongestDateNameSize] = {};
};

template<size_t Count>
constexpr std::array<LowerCaseName, Count>
LowerCaseNames(const char* const (&names)[Count])
{
	std::array<LowerCaseName, Count> lowerCase{};
	for (size_t index = 0; index < Count; index++) {
		for (int i = 0; names[index][i] != '\0'; i++) {
			char character = names[index][i];
			lowerCase[index].text[i] = ToLowerCase(character);
		}
	}
	return lowerCase;
}

constexpr std::array<LowerCaseName, 12> kLowerCaseMonthNames = LowerCaseNames(kMonthNames);
constexpr std::array<LowerCaseName, 7> kLowerCaseDayNames = LowerCaseNames(kDayNames);

struct ZoneName {
	const char* name;
	int offsetMinutes;
};

const ZoneName kZoneNames[] = {{"ut", 0}, {"utc", 0}, {"gmt", 0}, {"z", 0},
	{"est", -5 * 60}, {"edt", -4 * 60}, {"cst", -6 * 60}, {"cdt", -5 * 60},
	{"mst", -7 * 60}, {"mdt", -6 * 60}, {"pst", -8 * 60}, {"pdt", -7 * 60}};

struct DateParts {
	int year = 0;
	int month = 0;
	int day = 0;
	int hour = 0;
	int minute = 0;
	int second = 0;
	bool hasZone = false;
	int zoneOffsetMinutes = 0;
};

// A run of letters, lower-cased; longer runs are consumed but marked too long.
struct Word {
	char text[kMaximumWordLength + 1] = {};
	int length = 0;
	bool tooLong = false;
	bool upperCase = true;
};

enum class ZoneResult { kAbsent, kRead, kInvalid };


// The space between the parts of a date: blanks, and the line breaks of a
// folded header.
bool
IsBlankOrLineBreak(char character)
{
	return IsBlank(character) || character == '\r' || character == '\n';
}


// Skips one parenthesised comment starting at text, with nesting and
// backslash escapes. Returns false if the comment never ends.
bool
SkipComment(const char*& text)
{
	int depth = 0;
	const char* position = text;
	while (*position != '\0') {
		char character = *position++;
		if (character == '\\') {
			if (*position == '\0')
				return false;
			position++;
		} else if (character == '(')
			depth++;
		else if (character == ')' && --depth == 0) {
			text = position;
			return true;
		}
	}
	return false;
}


// Skips whitespace and comments. Returns false on an unterminated comment.
bool
SkipSpace(const char*& text)
{
	for (;;) {
		while (IsBlankOrLineBreak(*text))
			text++;
		if (*text != '(')
			return true;
		if (!SkipComment(text))
			return false;
	}
}


// Reads a run of digits and returns how many there were. value holds the
// number when there are at most nine digits.
int
ReadNumber(const char*& text, int& value)
{
	int digits = 0;
	value = 0;
	while (IsDigit(*text)) {
		if (digits < 9)
			value = value * 10 + (*text - '0');
		digits++;
		text++;
	}
	return digits;
}


// Reads exactly count digits, not followed by another digit.
bool
ReadFixedNumber(const char*& text, int count, int& value)
{
	return ReadNumber(text, value) == count;
}


Word
ReadWord(const char*& text)
{
	Word word;
	while (IsLetter(*text)) {
		if (*text < 'A' || *text > 'Z')
			word.upperCase = false;
		if (word.length < kMaximumWordLength)
			word.text[word.length++] = ToLowerCase(*text);
		else
			word.tooLong = true;
		text++;
	}
	return word;
}


// Matches a word against full names, also accepting the three-letter
// abbreviation. Returns the index in names, or -1.
template<size_t Count>
int
FindName(const Word& word, const std::array<LowerCaseName, Count>& names)
{
	if (word.tooLong || word.length < 3)
		return -1;
	for (size_t index = 0; index < Count; index++) {
		// Byte by byte: a shorter name ends in a NUL, which no letter matches.
		const char* name = names[index].text;
		int same = 0;
		while (same < word.length && name[same] == word.text[same])
			same++;
		if (same == word.length && (word.length == 3 || name[same] == '\0'))
			return static_cast<int>(index);
	}
	return -1;
}


int
MonthNumber(const Word& word)
{
	return FindName(word, kLowerCaseMonthNames) + 1;
}


bool
IsDateDayName(const Word& word)
{
	return FindName(word, kLowerCaseDayNames) >= 0;
}


bool
FindZoneName(const Word& word, int& offsetMinutes)
{
	if (word.tooLong)
		return false;
	for (const ZoneName& zone : kZoneNames) {
		if (strcmp(zone.name, word.text) == 0) {
			offsetMinutes = zone.offsetMinutes;
			return true;
		}
	}
	return false;
}


// Reads a year of two to four digits and maps short years as RFC 5322 does.
bool
ReadYear(const char*& text, int& year)
{
	int digits = ReadNumber(text, year);
	if (digits == 2)
		year += year < 50 ? 2000 : 1900;
	else if (digits == 3)
		year += 1900;
	else if (digits != 4)
		return false;
	return true;
}


bool
ReadDayOfMonth(const char*& text, int& day)
{
	int digits = ReadNumber(text, day);
	return digits == 1 || digits == 2;
}


// Reads h[h]:mm[:ss]; with fractions true, also a ".123" fraction after the
// seconds, which is ignored.
bool
ReadTimeOfDay(const char*& text, DateParts& parts, bool fractions)
{
	int digits = ReadNumber(text, parts.hour);
	if ((digits != 1 && digits != 2) || *text != ':')
		return false;
	text++;
	if (!ReadFixedNumber(text, 2, parts.minute))
		return false;
	parts.second = 0;
	if (*text != ':')
		return true;
	text++;
	if (!ReadFixedNumber(text, 2, parts.second))
		return false;
	if (fractions && (*text == '.' || *text == ',') && IsDigit(text[1])) {
		text++;
		int ignored;
		ReadNumber(text, ignored);
	}
	return true;
}


// Reads an optional AM or PM after the time and moves the hour to 0..23.
bool
ReadMeridiem(const char*& text, DateParts& parts)
{
	const char* position = text;
	if (!SkipSpace(position) || !IsLetter(*position))
		return true;
	Word word = ReadWord(position);
	bool afternoon = strcmp(word.text, "pm") == 0;
	if (word.tooLong || (!afternoon && strcmp(word.text, "am") != 0))
		return true;
	if (parts.hour < 1 || parts.hour > 12)
		return false;
	parts.hour = parts.hour % 12 + (afternoon ? 12 : 0);
	text = position;
	return true;
}


// Reads +hhmm, +hmm or +hh:mm (and +hh when shortHours is set).
bool
ReadNumericZone(const char*& text, DateParts& parts, bool shortHours)
{
	int sign = *text == '-' ? -1 : 1;
	text++;
	int value;
	int digits = ReadNumber(text, value);
	int hours;
	int minutes = 0;
	if (digits == 2 && *text == ':') {
		hours = value;
		text++;
		if (!ReadFixedNumber(text, 2, minutes))
			return false;
	} else if (digits == 2 && shortHours)
		hours = value;
	else if (digits == 3 || digits == 4) {
		hours = value / 100;
		minutes = value % 100;
	} else
		return false;
	if (hours > 23 || minutes > 59)
		return false;
	parts.hasZone = true;
	parts.zoneOffsetMinutes = sign * (hours * 60 + minutes);
	return true;
}


// Reads an optional zone after blanks and comments. An upper-case word right
// after a numeric zone ("+0200 CEST") only names it and is skipped.
ZoneResult
ReadZone(const char*& text, DateParts& parts, bool shortHours)
{
	const char* position = text;
	if (!SkipSpace(position))
		return ZoneResult::kInvalid;
	if (*position == '+' || *position == '-') {
		if (!ReadNumericZone(position, parts, shortHours))
			return ZoneResult::kInvalid;
		text = position;
		if (SkipSpace(position) && IsLetter(*position)) {
			Word name = ReadWord(position);
			if (name.upperCase && !name.tooLong && name.length <= 5)
				text = position;
		}
		return ZoneResult::kRead;
	}
	if (!IsLetter(*position))
		return ZoneResult::kAbsent;
	Word word = ReadWord(position);
	if (!FindZoneName(word, parts.zoneOffsetMinutes))
		return ZoneResult::kInvalid;
	parts.hasZone = true;
	text = position;
	return ZoneResult::kRead;
}


// Accepts the end of the text after blanks, comments and at most one markup
// end tag such as "</field>".
bool
IsAtEnd(const char* text)
{
	if (!SkipSpace(text))
		return false;
	if (text[0] == '<' && text[1] == '/') {
		text += 2;
		Word tag = ReadWord(text);
		if (tag.length == 0 || *text != '>')
			return false;
		text++;
		if (!SkipSpace(text))
			return false;
	}
	return *text == '\0';
}


// Reads what follows the time in the RFC 5322 and US forms.
bool
ReadTimeZoneAndEnd(const char*& text, DateParts& parts)
{
	if (!SkipSpace(text) || !ReadTimeOfDay(text, parts, false)
		|| !ReadMeridiem(text, parts)
		|| ReadZone(text, parts, false) == ZoneResult::kInvalid)
		return false;
	return IsAtEnd(text);
}


// "8 Mar 2002 09:41:07 +0100", text at the day number.
bool
ParseDayFirst(const char*& text, DateParts& parts)
{
	if (!ReadDayOfMonth(text, parts.day))
		return false;
	if (*text == ',')
		text++;
	if (!SkipSpace(text))
		return false;
	Word month = ReadWord(text);
	parts.month = MonthNumber(month);
	if (parts.month == 0 || !SkipSpace(text) || !ReadYear(text, parts.year))
		return false;
	return ReadTimeZoneAndEnd(text, parts);
}


// True if text starts with digits followed by a colon, as a time does.
bool
LooksLikeTime(const char* text)
{
	while (IsDigit(*text))
		text++;
	return *text == ':';
}


// Whether a zone name (letters) follows text after blanks and comments.
bool
IsZoneNameNext(const char* text)
{
	return SkipSpace(text) && IsLetter(*text);
}


// Whether a numeric zone follows text after blanks and comments.
bool
IsNumericZoneNext(const char* text)
{
	return SkipSpace(text) && (*text == '+' || *text == '-');
}


// Skips a zone name that FindZoneName does not know, in the form envelope
// lines write zones: two to five upper-case letters ("CET", "CEST").
bool
SkipZoneName(const char*& text)
{
	const char* position = text;
	if (!SkipSpace(position))
		return false;
	Word name = ReadWord(position);
	if (!name.upperCase || name.tooLong || name.length < 2 || name.length > 5)
		return false;
	text = position;
	return true;
}


// "Mar  8 09:41:07 [EST] 2002 [-0500]" or "March 8, 2002 9:25 AM", text
// after the month name.
bool
ParseMonthFirst(const char*& text, DateParts& parts)
{
	if (!SkipSpace(text) || !ReadDayOfMonth(text, parts.day))
		return false;
	if (*text == ',')
		text++;
	if (!SkipSpace(text))
		return false;
	if (!LooksLikeTime(text)) {
		if (!ReadYear(text, parts.year))
			return false;
		return ReadTimeZoneAndEnd(text, parts);
	}
	if (!ReadTimeOfDay(text, parts, false))
		return false;
	// The zone may stand before the year, after it, or both, as envelope
	// lines write them ("EST 2002 -0500"): then the number after the year
	// wins, so that the name before it need not be one this parser knows.
	bool nameBefore = IsZoneNameNext(text);
	ZoneResult before = ReadZone(text, parts, false);
	bool unknownName = before == ZoneResult::kInvalid;
	if (unknownName && !(nameBefore && SkipZoneName(text)))
		return false;
	if (!SkipSpace(text) || !ReadYear(text, parts.year))
		return false;
	if (!parts.hasZone || nameBefore) {
		bool numberAfter = IsNumericZoneNext(text);
		if (nameBefore && !numberAfter)
			return !unknownName && IsAtEnd(text);
		if (ReadZone(text, parts, false) == ZoneResult::kInvalid)
			return false;
	}
	return IsAtEnd(text);
}


// "2002-03-08T09:41:07.123+01:00", text at the year.
bool
ParseIsoDate(const char*& text, DateParts& parts)
{
	if (!ReadFixedNumber(text, 4, parts.year) || *text++ != '-'
		|| !ReadFixedNumber(text, 2, parts.month) || *text++ != '-'
		|| !ReadFixedNumber(text, 2, parts.day))
		return false;
	if (*text == 'T' || *text == 't')
		text++;
	else if (IsBlankOrLineBreak(*text)) {
		while (IsBlankOrLineBreak(*text))
			text++;
	} else
		return false;
	if (!ReadTimeOfDay(text, parts, true)
		|| ReadZone(text, parts, true) == ZoneResult::kInvalid)
		return false;
	return IsAtEnd(text);
}


bool
IsLeapYear(int year)
{
	return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}


int
DaysInMonth(int year, int month)
{
	static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30,
		31};
	if (month == 2 && IsLeapYear(year))
		return 29;
	return kDays[month - 1];
}


bool
IsValid(const DateParts& parts)
{
	return parts.year >= kMinimumYear && parts.year <= kMaximumYear
		&& parts.month >= 1 && parts.month <= 12 && parts.day >= 1
		&& parts.day <= DaysInMonth(parts.year, parts.month)
		&& parts.hour >= 0 && parts.hour <= 23 && parts.minute >= 0
		&& parts.minute <= 59 && parts.second >= 0 && parts.second <= 60;
}


// Days from 1970-01-01 to the given date in the proleptic Gregorian calendar.
long long
DaysFromCivil(int year, int month, int day)
{
	long long shiftedYear = month <= 2 ? year - 1 : year;
	long long era = shiftedYear / 400;
	long long yearOfEra = shiftedYear - era * 400;
	long long shiftedMonth = month > 2 ? month - 3 : month + 9;
	long long dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
	long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100
		+ dayOfYear;
	return era * 146097 + dayOfEra - 719468;
}


time_t
ZonedTime(const DateParts& parts)
{
	long long seconds
		= DaysFromCivil(parts.year, parts.month, parts.day) * kSecondsPerDay
		+ parts.hour * 3600LL + parts.minute * 60LL + parts.second
		- parts.zoneOffsetMinutes * 60LL;
	if (seconds < static_cast<long long>(std::numeric_limits<time_t>::min())
		|| seconds > static_cast<long long>(std::numeric_limits<time_t>::max()))
		return -1;
	return static_cast<time_t>(seconds);
}


time_t
LocalTime(const DateParts& parts)
{
	struct tm local = {};
	local.tm_year = parts.year - 1900;
	local.tm_mon = parts.month - 1;
	local.tm_mday = parts.day;
	local.tm_hour = parts.hour;
	local.tm_min = parts.minute;
	local.tm_sec = parts.second;
	local.tm_isdst = -1;
	return mktime(&local);
}


// The index of the three letters at text (any case) in names, matched
// against the first three letters of each; -1 when none matches.
template<size_t Count>
int
AbbreviationIndex(const char* text, const std::array<LowerCaseName, Count>& names)
{
	char letters[3];
	for (int i = 0; i < 3; i++) {
		if (!IsLetter(text[i]))
			return -1;
		letters[i] = ToLowerCase(text[i]);
	}
	for (size_t index = 0; index < Count; index++) {
		const char* name = names[index].text;
		if (name[0] == letters[0] && name[1] == letters[1] && name[2] == letters[2])
			return static_cast<int>(index);
	}
	return -1;
}


// Reads count digits at text into value; false when one is not a digit.
bool
ReadDigits(const char* text, int count, int& value)
{
	value = 0;
	for (int i = 0; i < count; i++) {
		if (!IsDigit(text[i]))
			return false;
		value = value * 10 + (text[i] - '0');
	}
	return true;
}


// The form nearly every Date header has, "Mon, 01 Jan 2001 00:07:07 +0000"
// (the day name with its comma may be left out, the day may have one
// digit), read in one pass, each part where it must be. False for any
// other text and for a date out of range: the general reading then reads
// it. What this reads, the general reading reads the same.
bool
ParseCommonForm(const char* text, DateParts& parts)
{
	if (IsLetter(*text)) {
		if (AbbreviationIndex(text, kLowerCaseDayNames) < 0 || text[3] != ',' || text[4] != ' ')
			return false;
		text += 5;
	}
	if (!IsDigit(text[0]))
		return false;
	int dayDigits = IsDigit(text[1]) ? 2 : 1;
	if (!ReadDigits(text, dayDigits, parts.day) || text[dayDigits] != ' ')
		return false;
	text += dayDigits + 1;
	parts.month = AbbreviationIndex(text, kLowerCaseMonthNames) + 1;
	if (parts.month == 0 || text[3] != ' ')
		return false;
	text += 4;
	if (!ReadDigits(text, 4, parts.year) || text[4] != ' ')
		return false;
	text += 5;
	if (!ReadDigits(text, 2, parts.hour) || text[2] != ':'
		|| !ReadDigits(text + 3, 2, parts.minute) || text[5] != ':'
		|| !ReadDigits(text + 6, 2, parts.second) || text[8] != ' ')
		return false;
	text += 9;
	int zone;
	if ((text[0] != '+' && text[0] != '-') || !ReadDigits(text + 1, 4, zone) || text[5] != '\0')
		return false;
	int hours = zone / 100;
	int minutes = zone % 100;
	if (hours > 23 || minutes > 59)
		return false;
	parts.hasZone = true;
	parts.zoneOffsetMinutes = (text[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
	return IsValid(parts);
}


bool
ParseParts(const char* text, DateParts& parts)
{
	if (!SkipSpace(text))
		return false;
	if (IsDigit(*text)) {
		int ignored;
		const char* position = text;
		if (ReadNumber(position, ignored) == 4 && *position == '-')
			return ParseIsoDate(text, parts);
		return ParseDayFirst(text, parts);
	}
	Word word = ReadWord(text);
	if (IsDateDayName(word) || (*text == ',' && MonthNumber(word) == 0)) {
		if (*text == ',')
			text++;
		if (!SkipSpace(text))
			return false;
		if (IsDigit(*text))
			return ParseDayFirst(text, parts);
		word = ReadWord(text);
	}
	parts.month = MonthNumber(word);
	return parts.month != 0 && ParseMonthFirst(text, parts);
}

}	// namespace


time_t
parsedate(const char* text, time_t now)
{
	(void)now;
	if (text == nullptr)
		return -1;
	DateParts common;
	if (ParseCommonForm(text, common))
		return ZonedTime(common);
	DateParts parts;
	if (!ParseParts(text, parts) || !IsValid(parts))
		return -1;
	return parts.hasZone ? ZonedTime(parts) : LocalTime(parts);
}
