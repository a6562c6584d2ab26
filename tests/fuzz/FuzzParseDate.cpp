// Feeds one Date header value to parsedate(), in a buffer of its exact size.
// A date it reads must come back unchanged through the ctime form that names
// the output files: parsedate(DateText(t)) == t, with local time UTC.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "kits/DateText.h"
#include "kits/ParseDate.h"


extern "C" int
LLVMFuzzerInitialize(int*, char***)
{
	setenv("TZ", "UTC", 1);
	tzset();
	return 0;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::unique_ptr<char[]> text(new char[size + 1]);
	memcpy(text.get(), data, size);
	text[size] = '\0';

	time_t when = parsedate(text.get(), -1);
	if (when == -1)
		return 0;
	BString dateText = DateText(when);
	struct tm parts;
	if (gmtime_r(&when, &parts) == nullptr)
		abort();
	// Years outside 1000..9999 (a zone can move a date across the edge)
	// are refused by design, so they cannot come back.
	long long year = static_cast<long long>(parts.tm_year) + 1900;
	if (year >= 1000 && year <= 9999 && parsedate(dateText.String(), -1) != when)
		abort();
	return 0;
}
