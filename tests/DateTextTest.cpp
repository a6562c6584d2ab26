#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "kits/DateText.h"

// The tests run with TZ=UTC.
TEST(DateTextTest, FormatsLikeCtime)
{
	struct Case {
		long long time;
		const char* text;
	};
	const Case cases[] = {
		{0, "Thu Jan  1 00:00:00 1970"},
		{1015580467, "Fri Mar  8 09:41:07 2002"},
		{-1, "Wed Dec 31 23:59:59 1969"},
		{979030800, "Tue Jan  9 09:00:00 2001"},
		// Years of other lengths than four digits.
		{-30610224001LL, "Tue Dec 31 23:59:59 999"},
		{-30610224000LL, "Wed Jan  1 00:00:00 1000"},
		{253402300799LL, "Fri Dec 31 23:59:59 9999"},
		{-62135578433LL, "Mon Jan  1 05:06:07 1"},
		{253402300800LL, "Sat Jan  1 00:00:00 10000"},
		{-62198755200LL, "Fri Jan  1 00:00:00 -1"},
		{67767976233532800LL, "Wed Jan  1 00:00:00 2147483648"},
		// Past what the host can convert: the seconds count.
		{LLONG_MAX, "9223372036854775807"},
		{LLONG_MIN, "-9223372036854775808"},
	};
	for (const Case& row : cases) {
		SCOPED_TRACE(row.time);
		BString text = DateText(static_cast<time_t>(row.time));
		EXPECT_EQ(std::string(text.String(), static_cast<size_t>(text.Length())), row.text);
	}
}


// Local time: a zone with daylight saving time and a half-hour zone. POSIX
// zone rules, so that no time zone database is needed.
TEST(DateTextTest, UsesLocalTime)
{
	struct ZoneCase {
		const char* zone;
		long long time;
		const char* text;
	} const cases[] = {
		{"EST5EDT,M3.2.0,M11.1.0", 1015580467, "Fri Mar  8 04:41:07 2002"},
		{"EST5EDT,M3.2.0,M11.1.0", 1023529267, "Sat Jun  8 05:41:07 2002"},
		{"<+0530>-5:30", 1015580467, "Fri Mar  8 15:11:07 2002"},
		{"NST3:30NDT,M3.2.0,M11.1.0", 1015580467, "Fri Mar  8 06:11:07 2002"},
		{"NST3:30NDT,M3.2.0,M11.1.0", 1023529267, "Sat Jun  8 07:11:07 2002"},
	};
	for (const ZoneCase& row : cases) {
		SCOPED_TRACE(std::string(row.zone) + " " + std::to_string(row.time));
		setenv("TZ", row.zone, 1);
		tzset();
		BString text = DateText(static_cast<time_t>(row.time));
		EXPECT_EQ(std::string(text.String(), static_cast<size_t>(text.Length())), row.text);
	}
	setenv("TZ", "UTC", 1);
	tzset();
}
