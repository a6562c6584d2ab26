#pragma once

// The mail attributes of a saved message: file type, date, section lengths,
// sender, display name, recipients, reply address, subject, priority and
// status, in the order they are written once the text is stored. Building
// the list touches nothing; the store step writes it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "mail/Headers.h"
#include "kits/Attributes.h"
#include "kits/Status.h"
#include "kits/String.h"

// The bytes of an attribute. A number's four bytes are held here; a string,
// with its terminating NUL, is referred to where it is kept: the message's
// header values and display name (see StoredMessage), or a constant. So
// the list copies none of the texts it writes.
class AttributeValue {
public:
	void Refer(const char* bytes, int64_t length)
	{
		fBytes = bytes;
		fLength = length;
		fHeld = false;
	}
	void Hold(const char (&bytes)[4])
	{
		memcpy(fHeldBytes, bytes, sizeof(fHeldBytes));
		fLength = sizeof(fHeldBytes);
		fHeld = true;
	}
	const char* String() const { return fHeld ? fHeldBytes : fBytes; }
	int64_t Length() const { return fLength; }
	// A copy of the bytes.
	operator BString() const { return BString(String(), fLength); }

private:
	const char* fBytes = "";
	int64_t fLength = 0;
	bool fHeld = false;
	char fHeldBytes[4] = {};
};

// One entry of the list: an attribute to write, or, where a value cannot be
// stored, the warning that takes its place.
struct MailAttribute {
	enum class Kind {
		kWrite,
		kValueTooLarge,  // number does not fit the 32 bits of name; left out
		kDateOutOfRange,  // the date does not fit MAIL:when, stored there as 0
	};
	Kind kind = Kind::kWrite;
	const char* name = "";
	type_code type = 0;
	// The extended attribute name of name and type (kits/Attributes.h),
	// made once for all messages; nullptr when it is made at each write.
	const char* extendedName = nullptr;
	AttributeValue value;  // the exact bytes, strings with their terminating NUL
	long long number = 0;  // for kValueTooLarge
	// A text value that may be cut to fit the file system's attribute space:
	// the values of the lowest rank are cut first (see
	// mailfile/AttributeFitting.h); -1 for a value that is never cut.
	int cutRank = -1;
	bool addressList = false;  // cut after a comma between two addresses
};

// MAIL:read as Haiku's mail kit writes it: 0 for a message not read, 1 for
// one seen but not read (which this program never writes), 2 for one read.
constexpr int32_t kMailUnread = 0;
constexpr int32_t kMailRead = 2;

// The attributes of a message, in write order. Empty strings are left out;
// when one name comes more than once (MAIL:priority), the later write wins.
// status is the text of MAIL:status ("Read" unless the read state is kept),
// which MAIL:read follows; thread is the value of MAIL:thread
// (mail/SubjectThread.h). The list is made into list, whose memory it reuses.
void MakeMailAttributeList(std::vector<MailAttribute>& list,
	const BString headers[kStandardHeaderCount], const BString& displayName,
	const BString& thread, time_t when, int64_t headerLength, int64_t contentLength,
	const char* status = "Read");

// One cut of a text value to fit the file system's attribute space: the entry
// and the sizes of its whole and of its cut value, terminating NUL included.
struct AttributeCut {
	size_t index;  // in the attribute list
	int64_t fullSize;
	int64_t cutSize;
};
