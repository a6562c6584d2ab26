/*
 * Maps errno values to statuses and back by adding or subtracting one base, while zero and EEXIST
 * have statuses of their own outside that range.
 */
#include "kits/Status.h"

#include <cerrno>
#include <cstring>

status_t
StatusFromErrno(int errorNumber)
{
	if (errorNumber == 0)
		return B_OK;
	if (errorNumber == EEXIST)
		return B_FILE_EXISTS;
	// Error 2 becomes 0x80007002, and StatusDescription subtracts the base again.
	return kHostErrorBase + errorNumber;
}


status_t
StatusFromCurrentErrno(int fallbackErrno)
{
	int errorNumber = errno;
	return StatusFromErrno(errorNumber != 0 ? errorNumber : fallbackErrno);
}


const char*
StatusDescription(status_t status)
{
	if (status == B_OK)
		return strerror(0);
	if (status == B_FILE_EXISTS)
		return strerror(EEXIST);
	if (status > kHostErrorBase && status < kHostErrorBase + 0x1000)
		return strerror(status - kHostErrorBase);
	return "Unknown error";
}
