/*
 * Formats a time as local time, such as "Thu Jan  1 00:00:00 1970", with fixed English names, so
 * the locale does not alter it. A time that cannot be broken down becomes its plain number.
 */
#include "platform/DateText.h"

#include <cstdio>

static const char* const kDayNames[7]
	= {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May",
	"Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};


BString
DateText(time_t time)
{
	char text[64];
	struct tm local;
	if (localtime_r(&time, &local) != nullptr && local.tm_wday >= 0
		&& local.tm_wday < 7 && local.tm_mon >= 0 && local.tm_mon < 12) {
		// tm_year counts from 1900; widening it first avoids int overflow.
		snprintf(text, sizeof(text), "%s %s %2d %02d:%02d:%02d %lld",
			kDayNames[local.tm_wday], kMonthNames[local.tm_mon], local.tm_mday,
			local.tm_hour, local.tm_min, local.tm_sec,
			static_cast<long long>(local.tm_year) + 1900);
	} else
		snprintf(text, sizeof(text), "%lld", static_cast<long long>(time));
	return BString(text);
}
