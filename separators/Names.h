#pragma once

// The day and month names of envelope dates, "Mon" to "Sun" and "Jan" to
// "Dec", case as written, matched with one switch over their three bytes
// taken as a number.

#include <cstdint>

namespace envelope_names {

constexpr uint32_t
NameKey(const char* name)
{
	return static_cast<uint32_t>(static_cast<unsigned char>(name[0]))
		| static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 8
		| static_cast<uint32_t>(static_cast<unsigned char>(name[2])) << 16;
}

}  // namespace envelope_names


// Whether the three bytes at name (all of them readable) are a day's name.
inline bool
IsEnvelopeDayName(const char* name)
{
	using envelope_names::NameKey;
	switch (NameKey(name)) {
		case NameKey("Mon"): case NameKey("Tue"): case NameKey("Wed"): case NameKey("Thu"):
		case NameKey("Fri"): case NameKey("Sat"): case NameKey("Sun"):
			return true;
	}
	return false;
}


// Whether the three bytes at name (all of them readable) are a month's name.
inline bool
IsEnvelopeMonthName(const char* name)
{
	using envelope_names::NameKey;
	switch (NameKey(name)) {
		case NameKey("Jan"): case NameKey("Feb"): case NameKey("Mar"): case NameKey("Apr"):
		case NameKey("May"): case NameKey("Jun"): case NameKey("Jul"): case NameKey("Aug"):
		case NameKey("Sep"): case NameKey("Oct"): case NameKey("Nov"): case NameKey("Dec"):
			return true;
	}
	return false;
}
