#include "mail/Attributes.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

// The attributes that come from no one header, with their places in the
// write order; the places of the others are in PARCELOR_STANDARD_HEADERS
// (mail/Headers.h).
enum class ComputedValue {
	kFileType,
	kWhen,  // from the Date header or the envelope
	kHeaderLength,
	kContentLength,
	kDisplayName,  // from From, Sender or the envelope
	kStatus,  // "Read", or the read state the mailbox kept
	// Haiku's Mail and its new-mail count query MAIL:read (0 unread, 1 seen,
	// 2 read) and group conversations by MAIL:thread; both are short, and
	// written with the values every message has.
	kRead,  // from the status
	kThread,  // from the Subject (mail/SubjectThread.h)
};

struct ComputedAttribute {
	const char* name;
	type_code type;
	int place;
	ComputedValue value;
	AttributeCutRank cutRank;
};

static constexpr ComputedAttribute kComputedAttributes[] = {
	{"BEOS:TYPE", B_MIME_STRING_TYPE, 0, ComputedValue::kFileType, kNeverCut},
	{"MAIL:when", B_TIME_TYPE, 1, ComputedValue::kWhen, kNeverCut},
	{"MAIL:header_length", B_INT32_TYPE, 3, ComputedValue::kHeaderLength, kNeverCut},
	{"MAIL:content_length", B_INT32_TYPE, 4, ComputedValue::kContentLength, kNeverCut},
	{"MAIL:read", B_INT32_TYPE, 5, ComputedValue::kRead, kNeverCut},
	{"MAIL:thread", B_STRING_TYPE, 6, ComputedValue::kThread, kSubjectCut},
	{"MAIL:name", B_STRING_TYPE, 8, ComputedValue::kDisplayName, kShortValueCut},
	{"MAIL:status", B_STRING_TYPE, 16, ComputedValue::kStatus, kNeverCut},
};

static constexpr int kComputedCount = static_cast<int>(std::size(kComputedAttributes));

static constexpr int
HeaderAttributeCount()
{
	int count = 0;
	for (const StandardHeader& header : kStandardHeaders)
		count += header.attribute != nullptr ? 1 : 0;
	return count;
}

// Every attribute of the list, in write order.
static constexpr int kListLength = kComputedCount + HeaderAttributeCount();

// One step of the list: a computed attribute, or the attribute of a header.
struct ListStep {
	bool fromHeader = false;
	int index = -1;  // in kComputedAttributes, or the header's slot
};

// The steps by place. Each place from 0 on is taken exactly once, or the
// table does not compile (an index out of the array in a constant).
static constexpr std::array<ListStep, kListLength>
WriteOrder()
{
	std::array<ListStep, kListLength> steps{};
	for (int index = 0; index < kComputedCount; index++) {
		ListStep& step = steps[static_cast<size_t>(kComputedAttributes[index].place)];
		if (step.index >= 0)
			throw "two attributes at one place";
		step = {false, index};
	}
	for (int slot = 0; slot < kStandardHeaderCount; slot++) {
		if (kStandardHeaders[slot].attribute == nullptr)
			continue;
		ListStep& step = steps[static_cast<size_t>(kStandardHeaders[slot].place)];
		if (step.index >= 0)
			throw "two attributes at one place";
		step = {true, slot};
	}
	return steps;
}

static constexpr std::array<ListStep, kListLength> kWriteOrder = WriteOrder();


namespace {

// The name and type of an attribute of the list, with its extended
// attribute name, made once for all messages.
struct ListName {
	void SetTo(const char* attributeName, type_code attributeType)
	{
		name = attributeName;
		type = attributeType;
		fits = ExtendedAttributeName(name, type, extended);
	}

	const char* name = "";
	type_code type = 0;
	bool fits = false;
	char extended[kMaximumExtendedNameLength + 1] = {};
};

struct ListNames {
	ListNames()
	{
		for (int index = 0; index < kComputedCount; index++)
			computed[index].SetTo(kComputedAttributes[index].name, kComputedAttributes[index].type);
		for (int slot = 0; slot < kStandardHeaderCount; slot++) {
			if (kStandardHeaders[slot].attribute != nullptr)
				headers[slot].SetTo(kStandardHeaders[slot].attribute, B_STRING_TYPE);
		}
	}

	ListName computed[kComputedCount];
	ListName headers[kStandardHeaderCount];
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


namespace {

// What the list is made of.
struct ListValues {
	std::vector<MailAttribute>& list;
	const ListNames& names;
	const BString* headers;
	const BString& displayName;
	const BString& thread;
	time_t when;
	int64_t headerLength;
	int64_t contentLength;
	const char* status;
};

}  // namespace


// The attribute at place in the write order. The steps are constants, so
// that the list is made by straight code, as if written out by hand.
template<size_t Place>
static void
AddAttributeAt(ListValues& values)
{
	constexpr ListStep kStep = kWriteOrder[Place];
	std::vector<MailAttribute>& list = values.list;
	if constexpr (kStep.fromHeader) {
		constexpr StandardHeader kHeader = kStandardHeaders[kStep.index];
		AddString(list, values.names.headers[kStep.index], values.headers[kStep.index],
			kHeader.cutRank, kHeader.addressList);
	} else {
		constexpr ComputedAttribute kAttribute = kComputedAttributes[kStep.index];
		const ListName& name = values.names.computed[kStep.index];
		if constexpr (kAttribute.value == ComputedValue::kFileType) {
			static const char kMailType[] = "text/x-email";
			Add(list, name, kMailType, sizeof(kMailType));
		} else if constexpr (kAttribute.value == ComputedValue::kWhen) {
			time_t when = values.when;
			if (when < INT32_MIN || when > INT32_MAX) {
				// 0 is what a reader already takes for "date unknown"; the
				// file's name and modification time keep the real date.
				MailAttribute entry;
				entry.kind = MailAttribute::Kind::kDateOutOfRange;
				entry.name = name.name;
				list.push_back(std::move(entry));
				when = 0;
			}
			AddInt32(list, name, when);
		} else if constexpr (kAttribute.value == ComputedValue::kHeaderLength) {
			AddInt32(list, name, values.headerLength);
		} else if constexpr (kAttribute.value == ComputedValue::kContentLength) {
			AddInt32(list, name, values.contentLength);
		} else if constexpr (kAttribute.value == ComputedValue::kDisplayName) {
			AddString(list, name, values.displayName, kAttribute.cutRank);
		} else if constexpr (kAttribute.value == ComputedValue::kRead) {
			AddInt32(list, name, strcmp(values.status, "New") == 0 ? kMailUnread : kMailRead);
		} else if constexpr (kAttribute.value == ComputedValue::kThread) {
			AddString(list, name, values.thread, kAttribute.cutRank);
		} else {
			static_assert(kAttribute.value == ComputedValue::kStatus);
			Add(list, name, values.status, strlen(values.status) + 1);
		}
	}
}


template<size_t... Places>
static void
AddAttributes(ListValues& values, std::index_sequence<Places...>)
{
	(AddAttributeAt<Places>(values), ...);
}


void
MakeMailAttributeList(std::vector<MailAttribute>& list,
	const BString headers[kStandardHeaderCount], const BString& displayName,
	const BString& thread, time_t when, int64_t headerLength, int64_t contentLength,
	const char* status)
{
	list.clear();
	// Room for every attribute of a message and a date warning, at once.
	list.reserve(kListLength + 1);
	ListValues values{list, Names(), headers, displayName, thread, when, headerLength,
		contentLength, status};
	AddAttributes(values, std::make_index_sequence<kListLength>());
}
