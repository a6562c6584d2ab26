#pragma once

// Statuses: 32-bit, 0 for success, negative for every error. Host error
// numbers (errno) are turned into statuses here and nowhere else, so that a
// status always leads back to the host's own description of the error.

#include <cstdint>

typedef int32_t status_t;

constexpr status_t B_OK = 0;
// A name that is already taken (the host's EEXIST).
constexpr status_t B_FILE_EXISTS = static_cast<status_t>(0x80006002);
// Any other host error number e becomes kHostErrorBase + e.
constexpr status_t kHostErrorBase = static_cast<status_t>(0x80007000);

// The status for a host error number; 0 stays B_OK.
status_t StatusFromErrno(int errorNumber);
// The status for the current errno, or for fallbackErrno when errno is 0, so
// that a failure never reads as success.
status_t StatusFromCurrentErrno(int fallbackErrno);
// The host's own text for the error behind a status, e.g. "File exists".
const char* StatusDescription(status_t status);
