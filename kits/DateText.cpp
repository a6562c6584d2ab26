#include "kits/DateText.h"

#include "kits/DateNames.h"


// Writes value in decimal, at least width digits wide, padded in front with
// pad; a negative value gets its minus sign in front of the digits.
static char*
FormatNumber(char* cursor, long long value, int width, char pad)
{
	char digits[24];
	int count = 0;
	unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
		: static_cast<unsigned long long>(value);
	do {
		digits[count++] = static_cast<char>('0' + magnitude % 10);
		magnitude /= 10;
	} while (magnitude != 0);
	if (value < 0)
		*cursor++ = '-';
	for (int i = count; i < width; i++)
		*cursor++ = pad;
	while (count > 0)
		*cursor++ = digits[--count];
	return cursor;
}


// FormatNumber for a width of 2, quicker for the values localtime gives.
static char*
FormatTwoDigits(char* cursor, int value, char pad)
{
	if (value < 0 || value > 99)
		return FormatNumber(cursor, value, 2, pad);
	*cursor++ = value < 10 ? pad : static_cast<char>('0' + value / 10);
	*cursor++ = static_cast<char>('0' + value % 10);
	return cursor;
}


// FormatNumber for a year, quicker for one of four digits.
static char*
FormatYear(char* cursor, long long year)
{
	if (year < 1000 || year > 9999)
		return FormatNumber(cursor, year, 0, ' ');
	int value = static_cast<int>(year);
	cursor = FormatTwoDigits(cursor, value / 100, '0');
	return FormatTwoDigits(cursor, value % 100, '0');
}


// The first three letters of name: "Mon", "Jan".
static char*
FormatName(char* cursor, const char* name)
{
	for (int i = 0; i < 3; i++)
		*cursor++ = name[i];
	return cursor;
}


BString
DateText(time_t time)
{
	BString text;
	DateText(time, text);
	return text;
}


void
DateText(time_t time, BString& result)
{
	// The ctime layout "Www Mmm dd hh:mm:ss yyyy", formatted by hand: it is
	// made for every message, and snprintf took most of the time of a save.
	char text[64];
	char* cursor = text;
	struct tm local;
	if (localtime_r(&time, &local) != nullptr && local.tm_wday >= 0
		&& local.tm_wday < 7 && local.tm_mon >= 0 && local.tm_mon < 12) {
		cursor = FormatName(cursor, kDayNames[local.tm_wday]);
		*cursor++ = ' ';
		cursor = FormatName(cursor, kMonthNames[local.tm_mon]);
		*cursor++ = ' ';
		cursor = FormatTwoDigits(cursor, local.tm_mday, ' ');
		*cursor++ = ' ';
		cursor = FormatTwoDigits(cursor, local.tm_hour, '0');
		*cursor++ = ':';
		cursor = FormatTwoDigits(cursor, local.tm_min, '0');
		*cursor++ = ':';
		cursor = FormatTwoDigits(cursor, local.tm_sec, '0');
		*cursor++ = ' ';
		cursor = FormatYear(cursor, static_cast<long long>(local.tm_year) + 1900);
	} else
		cursor = FormatNumber(cursor, static_cast<long long>(time), 0, ' ');
	result.SetTo(text, cursor - text);
}
