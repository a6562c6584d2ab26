// The envelope test is deliberately strict: a "From " line is a separator
// only when a complete ctime-style date follows the sender, so body lines
// such as "From here on we walked" stay in their message. Comparisons are on
// single bytes and case-sensitive; a space is 0x20 alone, tabs are not
// skipped; no test reads past the line's terminator.

#include "separators/Separators.h"

#include <cstring>

#include "platform/Console.h"
#include "platform/Escaping.h"

static const char* const kDaysOfTheWeek[]
	= {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
static const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May",
	"Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};


static bool
IsDigit(char byte)
{
	return byte >= '0' && byte <= '9';
}


static bool
IsUpperCaseLetter(char byte)
{
	return byte >= 'A' && byte <= 'Z';
}


static const char*
SkipSpaces(const char* cursor)
{
	while (*cursor == ' ')
		cursor++;
	return cursor;
}


// True when the count bytes at cursor are all digits; stops at a terminator.
static bool
AreDigits(const char* cursor, int count)
{
	for (int i = 0; i < count; i++) {
		if (!IsDigit(cursor[i]))
			return false;
	}
	return true;
}


// True when the three bytes at cursor equal one of the names. strncmp stops
// at the line's terminator, which never equals a letter of a name.
template<size_t Count>
static bool
IsOneOf(const char* cursor, const char* const (&names)[Count])
{
	for (const char* name : names) {
		if (strncmp(cursor, name, 3) == 0)
			return true;
	}
	return false;
}


// Notes the false alarm, unless report is false; the line is quoted escaped
// and cut, as it may hold anything.
static bool
FalseAlarm(const char* format, const char* line, bool report = true)
{
	if (report)
		Console::Note(format, QuotedText(line).c_str());
	return false;
}


static bool
IsTimeOfDay(const char* cursor)
{
	return AreDigits(cursor, 2) && cursor[2] == ':' && AreDigits(cursor + 3, 2)
		&& cursor[5] == ':' && AreDigits(cursor + 6, 2);
}


static bool
TestMailEnvelope(const char* line, bool report)
{
	if (strncmp(line, "From ", 5) != 0)
		return false;

	const char* cursor = SkipSpaces(line + 4);
	while (*cursor != ' ' && *cursor != '\0')
		cursor++;
	cursor = SkipSpaces(cursor);

	if (!IsOneOf(cursor, kDaysOfTheWeek)) {
		return FalseAlarm(
			"False alarm, not a valid day of the week in \"%s\".\n", line, report);
	}
	cursor = SkipSpaces(cursor + 3);

	if (!IsOneOf(cursor, kMonthNames))
		return FalseAlarm("False alarm, not a valid month name in \"%s\".\n", line, report);
	cursor = SkipSpaces(cursor + 3);

	if (!IsDigit(*cursor)) {
		return FalseAlarm(
			"False alarm, not a valid day of the month number in \"%s\".\n", line, report);
	}
	while (IsDigit(*cursor))
		cursor++;
	cursor = SkipSpaces(cursor);

	if (!IsTimeOfDay(cursor))
		return FalseAlarm("False alarm, not a valid time value in \"%s\".\n", line, report);
	cursor = SkipSpaces(cursor + 8);

	if (IsUpperCaseLetter(cursor[0]) && IsUpperCaseLetter(cursor[1])
		&& IsUpperCaseLetter(cursor[2])) {
		cursor = SkipSpaces(cursor + 3);
	}

	if (!AreDigits(cursor, 4))
		return FalseAlarm("False alarm, not a valid 4 digit year in \"%s\".\n", line, report);
	cursor = SkipSpaces(cursor + 4);

	if ((*cursor == '+' || *cursor == '-') && AreDigits(cursor + 1, 4))
		cursor = SkipSpaces(cursor + 5);

	if (*cursor != '\0') {
		return FalseAlarm(
			"False alarm, extra stuff after the year/time zone in \"%s\".\n", line, report);
	}
	return true;
}


bool
IsStartOfMailMessage(const char* line)
{
	return TestMailEnvelope(line, true);
}


bool
IsStrictEnvelope(const char* line)
{
	return TestMailEnvelope(line, false);
}


bool
IsStartOfUsenetArticle(const char* line)
{
	if (strncmp(line, "Article ", 8) != 0)
		return false;

	const char* cursor = SkipSpaces(line + 7);
	if (!IsDigit(*cursor))
		return FalseAlarm("False alarm, not a valid article number in \"%s\".\n", line);
	while (IsDigit(*cursor))
		cursor++;
	cursor = SkipSpaces(cursor);

	if (strncmp(cursor, "of ", 3) != 0)
		return FalseAlarm("False alarm, article line \"of\" misssing in \"%s\".\n", line);
	cursor = SkipSpaces(cursor + 2);

	while (*cursor != ':' && *cursor != ' ' && *cursor != '\0')
		cursor++;
	if (cursor[0] == ':' && cursor[1] == '\0')
		return true;
	return FalseAlarm("False alarm, article doesn't end with a colon in \"%s\".\n", line);
}
