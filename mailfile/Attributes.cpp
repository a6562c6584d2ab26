#include "mailfile/Attributes.h"

#include <cerrno>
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
WriteAttribute(BFile& file, const BString& path, const char* name, type_code type,
	const void* value, size_t size)
{
	int64_t result = file.WriteAttr(name, type, 0, value, size);
	// ENOTSUP has been explained once for the whole run already.
	if (result < 0 && result != StatusFromErrno(ENOTSUP)) {
		PrintWarning("Warning: could not write the attribute \"%s\" of \"%s\": %s.\n",
			name, path.String(), StatusDescription(static_cast<status_t>(result)));
	}
}


// A string attribute holds the bytes and their terminating NUL; an empty
// value is not written.
static void
WriteStringAttribute(BFile& file, const BString& path, const char* name,
	const BString& value)
{
	if (value.IsEmpty())
		return;
	WriteAttribute(file, path, name, B_STRING_TYPE, value.String(),
		static_cast<size_t>(value.Length()) + 1);
}


// A 32-bit value in little-endian byte order, the order of the x86 machines
// these attributes come from.
static void
WriteInt32Attribute(BFile& file, const BString& path, const char* name, type_code type,
	int64_t value)
{
	if (value < INT32_MIN || value > INT32_MAX) {
		PrintWarning("Warning: the value %lld does not fit the attribute \"%s\" of "
			"\"%s\", which holds 32 bits; it is left out.\n",
			static_cast<long long>(value), name, path.String());
		return;
	}
	uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(value));
	unsigned char bytes[4] = {static_cast<unsigned char>(bits),
		static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits >> 16),
		static_cast<unsigned char>(bits >> 24)};
	WriteAttribute(file, path, name, type, bytes, sizeof(bytes));
}


void
WriteMailAttributes(BFile& file, const BString& path,
	const BString headers[kStandardHeaderCount], const BString& displayName, time_t when,
	int64_t headerLength, int64_t contentLength)
{
	static const char kMailType[] = "text/x-email";
	WriteAttribute(file, path, "BEOS:TYPE", B_MIME_STRING_TYPE, kMailType, sizeof(kMailType));

	if (when < INT32_MIN || when > INT32_MAX) {
		// 0 is what a reader already takes for "date unknown"; the file's
		// name and modification time keep the real date.
		PrintWarning("Warning: the date of \"%s\" lies outside the 32-bit range of "
			"\"MAIL:when\"; it is stored there as 0.\n", path.String());
		when = 0;
	}
	WriteInt32Attribute(file, path, "MAIL:when", B_TIME_TYPE, when);
	WriteStringAttribute(file, path, "MAIL:mime", headers[kMimeVersionSlot]);
	WriteInt32Attribute(file, path, "MAIL:header_length", B_INT32_TYPE, headerLength);
	WriteInt32Attribute(file, path, "MAIL:content_length", B_INT32_TYPE, contentLength);
	WriteStringAttribute(file, path, "MAIL:from", headers[kFromSlot]);
	WriteStringAttribute(file, path, "MAIL:name", displayName);
	WriteStringAttribute(file, path, "MAIL:to", headers[kToSlot]);
	WriteStringAttribute(file, path, "MAIL:reply", headers[kReplyToSlot]);
	WriteStringAttribute(file, path, "MAIL:subject", headers[kSubjectSlot]);
	WriteStringAttribute(file, path, "MAIL:cc", headers[kCcSlot]);
	// Each later priority replaces the earlier one: Priority wins over
	// X-MSMail-Priority, which wins over X-Priority.
	WriteStringAttribute(file, path, "MAIL:priority", headers[kXPrioritySlot]);
	WriteStringAttribute(file, path, "MAIL:priority", headers[kXMSMailPrioritySlot]);
	WriteStringAttribute(file, path, "MAIL:priority", headers[kPrioritySlot]);

	static const char kStatus[] = "Read";
	WriteAttribute(file, path, "MAIL:status", B_STRING_TYPE, kStatus, sizeof(kStatus));
}
