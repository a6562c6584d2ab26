#pragma once

// The names of the days of the week and of the months, as dates in mail
// write them: one table for the date parser (any letter case, the full name
// or its first three letters), the ctime text and the envelope tests (the
// first three letters, case as written).

#include <cstdint>

// From Sunday, as struct tm counts the days of the week.
inline constexpr const char* kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
	"Thursday", "Friday", "Saturday"};
// From January.
inline constexpr const char* kMonthNames[12] = {"January", "February", "March", "April", "May",
	"June", "July", "August", "September", "October", "November", "December"};

// The longest name, with its terminating NUL.
constexpr int kLongestDateNameSize = 10;

namespace date_names {

// The first three bytes of name taken as a number, so that a name is matched
// with one switch.
constexpr uint32_t
AbbreviationKey(const char* name)
{
	return static_cast<uint32_t>(static_cast<unsigned char>(name[0]))
		| static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 8
		| static_cast<uint32_t>(static_cast<unsigned char>(name[2])) << 16;
}

}  // namespace date_names


// Whether the three bytes at name (all of them readable) are the first three
// letters of a day's name, case as written: "Mon".
inline bool
IsDayAbbreviation(const char* name)
{
	using date_names::AbbreviationKey;
	switch (AbbreviationKey(name)) {
		case AbbreviationKey(kDayNames[0]): case AbbreviationKey(kDayNames[1]):
		case AbbreviationKey(kDayNames[2]): case AbbreviationKey(kDayNames[3]):
		case AbbreviationKey(kDayNames[4]): case AbbreviationKey(kDayNames[5]):
		case AbbreviationKey(kDayNames[6]):
			return true;
	}
	return false;
}


// Whether the three bytes at name (all of them readable) are the first three
// letters of a month's name, case as written: "Jan".
inline bool
IsMonthAbbreviation(const char* name)
{
	using date_names::AbbreviationKey;
	switch (AbbreviationKey(name)) {
		case AbbreviationKey(kMonthNames[0]): case AbbreviationKey(kMonthNames[1]):
		case AbbreviationKey(kMonthNames[2]): case AbbreviationKey(kMonthNames[3]):
		case AbbreviationKey(kMonthNames[4]): case AbbreviationKey(kMonthNames[5]):
		case AbbreviationKey(kMonthNames[6]): case AbbreviationKey(kMonthNames[7]):
		case AbbreviationKey(kMonthNames[8]): case AbbreviationKey(kMonthNames[9]):
		case AbbreviationKey(kMonthNames[10]): case AbbreviationKey(kMonthNames[11]):
			return true;
	}
	return false;
}
