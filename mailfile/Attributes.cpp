#include "mailfile/Attributes.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// A warning on standard error, after the progress written so far.
static void __attribute__((format(printf, 1, 2)))
PrintWarning(const char* format, ...)
{
	fflush(stdout);
	va_list arguments;
	va_start(arguments, format);
	vfprintf(stderr, format, arguments);
	va_end(arguments);
}


static void
Add(std::vector<MailAttribute>& list, const char* name, type_code type, const char* bytes,
	size_t size)
{
	MailAttribute entry;
	entry.name = name;
	entry.type = type;
	entry.value.SetTo(bytes, static_cast<int64_t>(size));
	list.push_back(std::move(entry));
}


// A string attribute holds the bytes and their terminating NUL; an empty
// value is not written.
static void
AddString(std::vector<MailAttribute>& list, const char* name, const BString& value)
{
	if (!value.IsEmpty())
		Add(list, name, B_STRING_TYPE, value.String(), static_cast<size_t>(value.Length()) + 1);
}


// A 32-bit value in little-endian byte order, the order of the x86 machines
// these attributes come from.
static void
AddInt32(std::vector<MailAttribute>& list, const char* name, type_code type, int64_t value)
{
	if (value < INT32_MIN || value > INT32_MAX) {
		MailAttribute entry;
		entry.kind = MailAttribute::Kind::kValueTooLarge;
		entry.name = name;
		entry.type = type;
		entry.number = static_cast<long long>(value);
		list.push_back(std::move(entry));
		return;
	}
	uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(value));
	char bytes[4] = {static_cast<char>(bits), static_cast<char>(bits >> 8),
		static_cast<char>(bits >> 16), static_cast<char>(bits >> 24)};
	Add(list, name, type, bytes, sizeof(bytes));
}


std::vector<MailAttribute>
MailAttributeList(const BString headers[kStandardHeaderCount], const BString& displayName,
	time_t when, int64_t headerLength, int64_t contentLength)
{
	std::vector<MailAttribute> list;
	static const char kMailType[] = "text/x-email";
	Add(list, "BEOS:TYPE", B_MIME_STRING_TYPE, kMailType, sizeof(kMailType));

	if (when < INT32_MIN || when > INT32_MAX) {
		// 0 is what a reader already takes for "date unknown"; the file's
		// name and modification time keep the real date.
		MailAttribute entry;
		entry.kind = MailAttribute::Kind::kDateOutOfRange;
		entry.name = "MAIL:when";
		list.push_back(std::move(entry));
		when = 0;
	}
	AddInt32(list, "MAIL:when", B_TIME_TYPE, when);
	AddString(list, "MAIL:mime", headers[kMimeVersionSlot]);
	AddInt32(list, "MAIL:header_length", B_INT32_TYPE, headerLength);
	AddInt32(list, "MAIL:content_length", B_INT32_TYPE, contentLength);
	AddString(list, "MAIL:from", headers[kFromSlot]);
	AddString(list, "MAIL:name", displayName);
	AddString(list, "MAIL:to", headers[kToSlot]);
	AddString(list, "MAIL:reply", headers[kReplyToSlot]);
	AddString(list, "MAIL:subject", headers[kSubjectSlot]);
	AddString(list, "MAIL:cc", headers[kCcSlot]);
	// Each later priority replaces the earlier one: Priority wins over
	// X-MSMail-Priority, which wins over X-Priority.
	AddString(list, "MAIL:priority", headers[kXPrioritySlot]);
	AddString(list, "MAIL:priority", headers[kXMSMailPrioritySlot]);
	AddString(list, "MAIL:priority", headers[kPrioritySlot]);

	static const char kStatus[] = "Read";
	Add(list, "MAIL:status", B_STRING_TYPE, kStatus, sizeof(kStatus));
	return list;
}


void
PrintAttributeWarning(const MailAttribute& entry, const BString& path)
{
	switch (entry.kind) {
		case MailAttribute::Kind::kValueTooLarge:
			PrintWarning("Warning: the value %lld does not fit the attribute \"%s\" of "
				"\"%s\", which holds 32 bits; it is left out.\n", entry.number, entry.name,
				path.String());
			break;
		case MailAttribute::Kind::kDateOutOfRange:
			PrintWarning("Warning: the date of \"%s\" lies outside the 32-bit range of "
				"\"MAIL:when\"; it is stored there as 0.\n", path.String());
			break;
		case MailAttribute::Kind::kWrite:
			break;
	}
}


void
PrintRefusedAttribute(const MailAttribute& entry, const BString& path, status_t status)
{
	PrintWarning("Warning: could not write the attribute \"%s\" of \"%s\": %s.\n", entry.name,
		path.String(), StatusDescription(status));
}
