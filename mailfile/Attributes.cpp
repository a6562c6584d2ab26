#include "mailfile/Attributes.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/Console.h"

// A warning on standard error, after the progress written so far.
static void __attribute__((format(printf, 1, 2)))
PrintWarning(const char* format, ...)
{
	Console::FlushBeforeStandardError();
	va_list arguments;
	va_start(arguments, format);
	vfprintf(stderr, format, arguments);
	va_end(arguments);
}


// An entry whose value refers to bytes, which must last as long as the list.
static void
Add(std::vector<MailAttribute>& list, const char* name, type_code type, const char* bytes,
	size_t size)
{
	MailAttribute entry;
	entry.name = name;
	entry.type = type;
	entry.value.Refer(bytes, static_cast<int64_t>(size));
	list.push_back(std::move(entry));
}


// The order in which text values are cut where the file system's attribute
// space is short: the recipient lists first, the short values (display
// name, MIME version, priority) only when nothing else is left to cut.
enum CutRank {
	kToCut = 0,
	kCcCut = 1,
	kSubjectCut = 2,
	kFromCut = 3,
	kReplyCut = 4,
	kShortValueCut = 5,
};


// A string attribute holds the bytes and their terminating NUL; an empty
// value is not written.
static void
AddString(std::vector<MailAttribute>& list, const char* name, const BString& value,
	int cutRank, bool addressList = false)
{
	if (value.IsEmpty())
		return;
	Add(list, name, B_STRING_TYPE, value.String(), static_cast<size_t>(value.Length()) + 1);
	list.back().cutRank = cutRank;
	list.back().addressList = addressList;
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
	MailAttribute entry;
	entry.name = name;
	entry.type = type;
	entry.value.Hold(bytes);
	list.push_back(std::move(entry));
}


std::vector<MailAttribute>
MailAttributeList(const BString headers[kStandardHeaderCount], const BString& displayName,
	time_t when, int64_t headerLength, int64_t contentLength, const char* status)
{
	std::vector<MailAttribute> list;
	list.reserve(16);  // room for every attribute of a message, at once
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
	AddString(list, "MAIL:mime", headers[kMimeVersionSlot], kShortValueCut);
	AddInt32(list, "MAIL:header_length", B_INT32_TYPE, headerLength);
	AddInt32(list, "MAIL:content_length", B_INT32_TYPE, contentLength);
	AddString(list, "MAIL:from", headers[kFromSlot], kFromCut, true);
	AddString(list, "MAIL:name", displayName, kShortValueCut);
	AddString(list, "MAIL:to", headers[kToSlot], kToCut, true);
	AddString(list, "MAIL:reply", headers[kReplyToSlot], kReplyCut, true);
	AddString(list, "MAIL:subject", headers[kSubjectSlot], kSubjectCut);
	AddString(list, "MAIL:cc", headers[kCcSlot], kCcCut, true);
	// Each later priority replaces the earlier one: Priority wins over
	// X-MSMail-Priority, which wins over X-Priority.
	AddString(list, "MAIL:priority", headers[kXPrioritySlot], kShortValueCut);
	AddString(list, "MAIL:priority", headers[kXMSMailPrioritySlot], kShortValueCut);
	AddString(list, "MAIL:priority", headers[kPrioritySlot], kShortValueCut);

	Add(list, "MAIL:status", B_STRING_TYPE, status, strlen(status) + 1);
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


// A size in bytes with thousands separators: "8,178".
static BString
GroupedNumber(int64_t number)
{
	BString digits = FormatString("%lld", static_cast<long long>(number));
	BString grouped;
	for (int64_t index = 0; index < digits.Length(); index++) {
		int64_t left = digits.Length() - index;
		if (index > 0 && left % 3 == 0)
			grouped.Append(",", 1);
		grouped.Append(digits.String() + index, 1);
	}
	return grouped;
}


void
PrintCutHeaders(const std::vector<HeaderCut>& cuts, const BString& path)
{
	for (const HeaderCut& cut : cuts) {
		PrintWarning("warning: %s header of \"%s\" cut from %s to %s bytes for its attribute; the "
			"file holds all of it\n", g_StandardHeaders[cut.slot], path.String(),
			GroupedNumber(cut.fullLength).String(), GroupedNumber(cut.keptLength).String());
	}
}


void
PrintCutAttributes(const std::vector<MailAttribute>& list,
	const std::vector<AttributeCut>& cuts, const BString& path)
{
	if (cuts.empty())
		return;
	// "warning: MAIL:to of "FILE" cut from A to B bytes, MAIL:cc from C to D
	// bytes to fit ...": the file is named once, after the first value.
	BString text("warning: ");
	for (size_t index = 0; index < cuts.size(); index++) {
		const AttributeCut& cut = cuts[index];
		if (index > 0)
			text += ", ";
		text += list[cut.index].name;
		if (index == 0) {
			text += " of \"";
			text += path;
			text += "\" cut";
		}
		text += " from ";
		text += GroupedNumber(cut.fullSize);
		text += " to ";
		text += GroupedNumber(cut.cutSize);
		text += " bytes";
	}
	text += " to fit the file system's attribute space\n";
	PrintWarning("%s", text.String());
}
