#pragma once

// Writing a message's attributes so that none is lost for size. A file
// system keeps only so much attribute space per file (ext4: one block,
// about 4 KB, for all the attributes of a file; any Linux file system: at
// most 64 KB for one value), and refuses a write beyond it with ENOSPC,
// E2BIG or ERANGE. The attributes are written in list order; only where one
// is refused for space does the fitting begin:
//  1. Every text value that may be cut (MailAttribute::cutRank >= 0) is
//     removed again, and every other value not yet written (type, date,
//     lengths, status) is written. These never give way: one that the file
//     system refuses even now, for want of any space at all (a full disk),
//     fails the message.
//  2. The text values are written anew, those of the lowest rank cut to one
//     length and the others whole; when even the shortest cut does not fit,
//     the values of the next rank are cut as well, all to one common length,
//     and so on. The common length is the longest that fits, found by binary
//     search, each try removing and writing the values anew on the file,
//     which is the run's own new file. When even the shortest cut of every
//     text value does not fit, the message fails.
// Only ENOSPC, E2BIG and ERANGE start the fitting; any other refusal fails
// the message at once. Where the file system has no user attributes,
// OutputFile holds them for the dump as a file system keeps them, and
// refuses a value over 64 KB with E2BIG, so that the dump's values are cut
// here as any file system's are, and every entry of the dump restores.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mail/Attributes.h"
#include "kits/OutputFile.h"
#include "kits/Status.h"
#include "kits/String.h"

// The shortest cut of a value: "..." alone.
constexpr int64_t kShortestCut = 3;

// Writes the attributes of list onto file. Returns B_OK with cuts telling
// which values were cut (in the order they were cut), or the status of the
// write that failed, with failedIndex its entry in list.
status_t WriteMailAttributes(OutputFile& file, const std::vector<MailAttribute>& list,
	std::vector<AttributeCut>& cuts, size_t& failedIndex);

// text (length bytes, no terminating NUL) cut to at most limit bytes, "..."
// included, or whole when it is not longer than limit. An address list is
// cut after the last comma between two addresses (not one inside quotes, a
// comment or angle brackets) that leaves room for the "..."; other text,
// and an address list whose first address is too long, at the last UTF-8
// character boundary that does.
BString CutAttributeText(const char* text, int64_t length, int64_t limit, bool addressList);
