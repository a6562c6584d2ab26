#include "mail/Attributes.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "run/Console.h"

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


namespace {

// The name and type of an attribute of the list, with its extended
// attribute name, made once for all messages.
struct ListName {
	ListName(const char* attributeName, type_code attributeType)
		:
		name(attributeName),
		type(attributeType)
	{
		fits = ExtendedAttributeName(name, type, extended);
	}

	const char* name;
	type_code type;
	bool fits;
	char extended[kMaximumExtendedNameLength + 1];
};

struct ListNames {
	ListName type{"BEOS:TYPE", B_MIME_STRING_TYPE};
	ListName when{"MAIL:when", B_TIME_TYPE};
	ListName mime{"MAIL:mime", B_STRING_TYPE};
	ListName headerLength{"MAIL:header_length", B_INT32_TYPE};
	ListName contentLength{"MAIL:content_length", B_INT32_TYPE};
	ListName from{"MAIL:from", B_STRING_TYPE};
	ListName name{"MAIL:name", B_STRING_TYPE};
	ListName to{"MAIL:to", B_STRING_TYPE};
	ListName reply{"MAIL:reply", B_STRING_TYPE};
	ListName subject{"MAIL:subject", B_STRING_TYPE};
	ListName cc{"MAIL:cc", B_STRING_TYPE};
	ListName priority{"MAIL:priority", B_STRING_TYPE};
	ListName status{"MAIL:status", B_STRING_TYPE};
};

const ListNames&
Names()
{
	static const ListNames names;
	return names;
}

}  // namespace


// A new entry at the end of list, of the name.
static MailAttribute&
Entry(std::vector<MailAttribute>& list, const ListName& name)
{
	MailAttribute& entry = list.emplace_back();
	entry.name = name.name;
	entry.type = name.type;
	entry.extendedName = name.fits ? name.extended : nullptr;
	return entry;
}


// An entry whose value refers to bytes, which must last as long as the list.
static void
Add(std::vector<MailAttribute>& list, const ListName& name, const char* bytes, size_t size)
{
	Entry(list, name).value.Refer(bytes, static_cast<int64_t>(size));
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
AddString(std::vector<MailAttribute>& list, const ListName& name, const BString& value,
	int cutRank, bool addressList = false)
{
	if (value.IsEmpty())
		return;
	Add(list, name, value.String(), static_cast<size_t>(value.Length()) + 1);
	list.back().cutRank = cutRank;
	list.back().addressList = addressList;
}


// A 32-bit value in little-endian byte order, the order of the x86 machines
// these attributes come from.
static void
AddInt32(std::vector<MailAttribute>& list, const ListName& name, int64_t value)
{
	MailAttribute& entry = Entry(list, name);
	if (value < INT32_MIN || value > INT32_MAX) {
		entry.kind = MailAttribute::Kind::kValueTooLarge;
		entry.number = static_cast<long long>(value);
		return;
	}
	uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(value));
	char bytes[4] = {static_cast<char>(bits), static_cast<char>(bits >> 8),
		static_cast<char>(bits >> 16), static_cast<char>(bits >> 24)};
	entry.value.Hold(bytes);
}


void
MakeMailAttributeList(std::vector<MailAttribute>& list,
	const BString headers[kStandardHeaderCount], const BString& displayName, time_t when,
	int64_t headerLength, int64_t contentLength, const char* status)
{
	const ListNames& names = Names();
	list.clear();
	list.reserve(16);  // room for every attribute of a message, at once
	static const char kMailType[] = "text/x-email";
	Add(list, names.type, kMailType, sizeof(kMailType));

	if (when < INT32_MIN || when > INT32_MAX) {
		// 0 is what a reader already takes for "date unknown"; the file's
		// name and modification time keep the real date.
		MailAttribute entry;
		entry.kind = MailAttribute::Kind::kDateOutOfRange;
		entry.name = "MAIL:when";
		list.push_back(std::move(entry));
		when = 0;
	}
	AddInt32(list, names.when, when);
	AddString(list, names.mime, headers[kMimeVersionSlot], kShortValueCut);
	AddInt32(list, names.headerLength, headerLength);
	AddInt32(list, names.contentLength, contentLength);
	AddString(list, names.from, headers[kFromSlot], kFromCut, true);
	AddString(list, names.name, displayName, kShortValueCut);
	AddString(list, names.to, headers[kToSlot], kToCut, true);
	AddString(list, names.reply, headers[kReplyToSlot], kReplyCut, true);
	AddString(list, names.subject, headers[kSubjectSlot], kSubjectCut);
	AddString(list, names.cc, headers[kCcSlot], kCcCut, true);
	// Each later priority replaces the earlier one: Priority wins over
	// X-MSMail-Priority, which wins over X-Priority.
	AddString(list, names.priority, headers[kXPrioritySlot], kShortValueCut);
	AddString(list, names.priority, headers[kXMSMailPrioritySlot], kShortValueCut);
	AddString(list, names.priority, headers[kPrioritySlot], kShortValueCut);

	Add(list, names.status, status, strlen(status) + 1);
}


void
PrintAttributeWarning(const MailAttribute& entry, const BString& path)
{
	switch (entry.kind) {
		case MailAttribute::Kind::kValueTooLarge:
			PrintWarning("warning: the value %lld does not fit the attribute \"%s\" of "
				"\"%s\", which holds 32 bits; it is left out.\n", entry.number, entry.name,
				path.String());
			break;
		case MailAttribute::Kind::kDateOutOfRange:
			PrintWarning("warning: the date of \"%s\" lies outside the 32-bit range of "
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
