// The envelope test is deliberately strict: a "From " line is a separator
// only when a complete ctime-style date follows the sender, so body lines
// such as "From here on we walked" stay in their message. Comparisons are on
// single bytes and case-sensitive; a space is 0x20 alone, tabs are not
// skipped; no test reads past the line's terminator.

#include "separators/Separators.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "kits/DateNames.h"
#include "text/Ascii.h"
#include "text/Escaping.h"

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


// True when the three bytes at cursor are the name that isName looks for;
// a line that ends before them has none, and nothing past its terminator is
// read.
static bool
IsNameAt(const char* cursor, bool (*isName)(const char*))
{
	return cursor[0] != '\0' && cursor[1] != '\0' && isName(cursor);
}


// True when line starts with keyword; compares byte by byte, so that
// nothing past a shorter line's terminator is read.
template<size_t Size>
static bool
StartsWith(const char* line, const char (&keyword)[Size])
{
	for (size_t i = 0; i + 1 < Size; i++) {
		if (line[i] != keyword[i])
			return false;
	}
	return true;
}


// Whether every one of the length bytes of text is plain ASCII, which the
// quoting keeps as it is (IsPlainAscii). Eight bytes are looked at
// together: each test below is true of a word exactly when one of its
// bytes is below 0x20, at 0x7F or above, '"' or '\\'.
static bool
IsPlainText(const char* text, size_t length)
{
	constexpr uint64_t kOnes = 0x0101010101010101;
	constexpr uint64_t kHighBits = 0x8080808080808080;
	size_t index = 0;
	for (; index + 8 <= length; index += 8) {
		uint64_t word;
		memcpy(&word, text + index, 8);
		uint64_t quote = word ^ (kOnes * '"');
		uint64_t backslash = word ^ (kOnes * '\\');
		uint64_t found = ((word - kOnes * 0x20) & ~word)
			| (word + kOnes) | word
			| ((quote - kOnes) & ~quote)
			| ((backslash - kOnes) & ~backslash);
		if ((found & kHighBits) != 0)
			return false;
	}
	for (; index < length; index++) {
		if (!IsPlainAscii(text[index]))
			return false;
	}
	return true;
}


// Appends the note of the false alarm to notes, unless notes is null:
// opening, the line quoted escaped and cut, as it may hold anything, and
// "\".\n". Most such lines are short plain text, which the quoting keeps as
// it is: their note is put together in place.
static bool
FalseAlarm(std::string_view opening, const char* line, BString* notes)
{
	if (notes == nullptr)
		return false;
	size_t length = strnlen(line, kQuotedTextLimit + 1);
	if (length <= kQuotedTextLimit && IsPlainText(line, length)) {
		notes->Append(opening.data(), static_cast<int64_t>(opening.size()));
		notes->Append(line, static_cast<int64_t>(length));
		notes->Append("\".\n", 3);
		return false;
	}
	std::string quoted = QuotedText(line);
	notes->Append(opening.data(), static_cast<int64_t>(opening.size()));
	notes->Append(quoted.data(), static_cast<int64_t>(quoted.size()));
	notes->Append("\".\n", 3);
	return false;
}


static bool
IsTimeOfDay(const char* cursor)
{
	return AreDigits(cursor, 2) && cursor[2] == ':' && AreDigits(cursor + 3, 2)
		&& cursor[5] == ':' && AreDigits(cursor + 6, 2);
}


static bool
TestMailEnvelope(const char* line, BString* notes)
{
	if (!StartsWith(line, "From "))
		return false;

	// The sender: every byte up to the next space or the line's end.
	const char* cursor = strchrnul(SkipSpaces(line + 4), ' ');
	cursor = SkipSpaces(cursor);

	if (!IsNameAt(cursor, IsDayAbbreviation)) {
		return FalseAlarm(
			"False alarm, not a valid day of the week in \"", line, notes);
	}
	cursor = SkipSpaces(cursor + 3);

	if (!IsNameAt(cursor, IsMonthAbbreviation))
		return FalseAlarm("False alarm, not a valid month name in \"", line, notes);
	cursor = SkipSpaces(cursor + 3);

	if (!IsDigit(*cursor)) {
		return FalseAlarm(
			"False alarm, not a valid day of the month number in \"", line, notes);
	}
	while (IsDigit(*cursor))
		cursor++;
	cursor = SkipSpaces(cursor);

	if (!IsTimeOfDay(cursor))
		return FalseAlarm("False alarm, not a valid time value in \"", line, notes);
	cursor = SkipSpaces(cursor + 8);

	if (IsUpperCaseLetter(cursor[0]) && IsUpperCaseLetter(cursor[1])
		&& IsUpperCaseLetter(cursor[2])) {
		cursor = SkipSpaces(cursor + 3);
	}

	if (!AreDigits(cursor, 4))
		return FalseAlarm("False alarm, not a valid 4 digit year in \"", line, notes);
	cursor = SkipSpaces(cursor + 4);

	if ((*cursor == '+' || *cursor == '-') && AreDigits(cursor + 1, 4))
		cursor = SkipSpaces(cursor + 5);

	if (*cursor != '\0') {
		return FalseAlarm(
			"False alarm, extra stuff after the year/time zone in \"", line, notes);
	}
	return true;
}


bool
IsStartOfMailMessage(const char* line, BString& notes)
{
	return TestMailEnvelope(line, &notes);
}


bool
IsStrictEnvelope(const char* line)
{
	return TestMailEnvelope(line, nullptr);
}


bool
IsStartOfUsenetArticle(const char* line, BString& notes)
{
	if (!StartsWith(line, "Article "))
		return false;

	const char* cursor = SkipSpaces(line + 7);
	if (!IsDigit(*cursor))
		return FalseAlarm("False alarm, not a valid article number in \"", line, &notes);
	while (IsDigit(*cursor))
		cursor++;
	cursor = SkipSpaces(cursor);

	if (!StartsWith(cursor, "of "))  // "misssing" as kept: see run/ErrorReport.cpp
		return FalseAlarm("False alarm, article line \"of\" misssing in \"", line, &notes);
	cursor = SkipSpaces(cursor + 2);

	while (*cursor != ':' && *cursor != ' ' && *cursor != '\0')
		cursor++;
	if (cursor[0] == ':' && cursor[1] == '\0')
		return true;
	return FalseAlarm("False alarm, article doesn't end with a colon in \"", line, &notes);
}
