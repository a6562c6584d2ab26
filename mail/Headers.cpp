#include "mail/Headers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "mail/HeaderText.h"
#include "text/Ascii.h"
#include "text/Escaping.h"
#include "text/Utf8.h"

const char* const g_StandardHeaders[kStandardHeaderCount] = {
#define PARCELOR_HEADER_NAME(slot, name, attribute, place, cutRank, addressList) name,
	PARCELOR_STANDARD_HEADERS(PARCELOR_HEADER_NAME)
#undef PARCELOR_HEADER_NAME
};


// A standard header's name as the comparison reads it, a word at a time:
// its bytes in lower case, and 0x20 where it has a letter. A field name's
// bytes OR-ed with the latter are the former when the names match: a letter
// of either case becomes the lower-case one, and "-" must be "-".
struct FoldedName {
	int64_t length = 0;
	char lower[24] = {};
	char fold[24] = {};
};

static constexpr std::array<FoldedName, kStandardHeaderCount>
FoldedNames()
{
	std::array<FoldedName, kStandardHeaderCount> names{};
	for (int slot = 0; slot < kStandardHeaderCount; slot++) {
		const char* name = kStandardHeaders[slot].name;
		FoldedName& folded = names[static_cast<size_t>(slot)];
		for (; name[folded.length] != '\0'; folded.length++) {
			char byte = ToLowerCase(name[folded.length]);
			folded.lower[folded.length] = byte;
			folded.fold[folded.length] = IsLowerCaseLetter(byte) ? 0x20 : 0;
		}
	}
	return names;
}

static constexpr std::array<FoldedName, kStandardHeaderCount> kFoldedNames = FoldedNames();

static constexpr int64_t
LongestHeaderName()
{
	int64_t longest = 0;
	for (const FoldedName& folded : kFoldedNames)
		longest = std::max(longest, folded.length);
	return longest;
}

// The longest name of a standard header, and the most names of one length.
static constexpr int64_t kLongestHeaderName = LongestHeaderName();
static constexpr int kMostNamesOfOneLength = 3;

// For each length of a field name, the slots of the names of that length
// (-1 after the last), so that a field name is compared only with those.
using SlotsOfOneLength = std::array<int, kMostNamesOfOneLength>;

static constexpr size_t kLengthsLookedUp = 25;

static constexpr std::array<SlotsOfOneLength, kLengthsLookedUp>
SlotsByLength()
{
	std::array<SlotsOfOneLength, kLengthsLookedUp> slots{};
	for (SlotsOfOneLength& ofLength : slots)
		ofLength.fill(-1);
	for (int slot = 0; slot < kStandardHeaderCount; slot++) {
		SlotsOfOneLength& ofLength = slots[static_cast<size_t>(
			kFoldedNames[static_cast<size_t>(slot)].length)];
		size_t index = 0;
		while (ofLength[index] >= 0)
			index++;  // out of the array (no constant) if a length has too many
		ofLength[index] = slot;
	}
	return slots;
}

static constexpr std::array<SlotsOfOneLength, kLengthsLookedUp> kSlotsByLength
	= SlotsByLength();

// Whether the bytes of name at at match those of folded, a Word at a time.
template<typename Word>
static bool
IsSameWord(const char* name, const FoldedName& folded, int64_t at)
{
	Word text;
	Word fold;
	Word lower;
	memcpy(&text, name + at, sizeof(Word));
	memcpy(&fold, folded.fold + at, sizeof(Word));
	memcpy(&lower, folded.lower + at, sizeof(Word));
	return (text | fold) == lower;
}


// Whether the field name of length bytes is the slot's name, ignoring ASCII
// case. Words of 8, 4 or 2 bytes cover the name, the last one ending at its
// end, and read no byte beyond it.
static bool
IsFieldName(const char* name, int64_t length, int slot)
{
	const FoldedName& folded = kFoldedNames[static_cast<size_t>(slot)];
	if (length != folded.length)
		return false;
	if (length >= 8) {
		return IsSameWord<uint64_t>(name, folded, 0)
			&& IsSameWord<uint64_t>(name, folded, length - 8)
			&& (length <= 16 || IsSameWord<uint64_t>(name, folded, 8));
	}
	if (length >= 4) {
		return IsSameWord<uint32_t>(name, folded, 0)
			&& IsSameWord<uint32_t>(name, folded, length - 4);
	}
	if (length >= 2) {
		return IsSameWord<uint16_t>(name, folded, 0)
			&& IsSameWord<uint16_t>(name, folded, length - 2);
	}
	return length == 1 && (name[0] | folded.fold[0]) == folded.lower[0];
}


// Whether the search of a field name of Length bytes ends at the Index-th
// name of that length: when there is none, or when it is that name (found
// is then its slot). The first letter picks the names it can be, which are
// then compared; with the slot and the length constants, that is a byte
// and a few words.
template<int64_t Length, size_t Index>
static inline bool
EndsAtName(const char* name, char first, int& found)
{
	constexpr int kSlot = kSlotsByLength[static_cast<size_t>(Length)][Index];
	if constexpr (kSlot < 0) {
		(void)name;
		(void)first;
		(void)found;
		return true;
	} else {
		if (first != kFoldedNames[static_cast<size_t>(kSlot)].lower[0]
			|| !IsFieldName(name, Length, kSlot))
			return false;
		found = kSlot;
		return true;
	}
}


// The slot of the field name of Length bytes among the names of that
// length (one, or two for "Status" and "Sender"), or -1.
template<int64_t Length, size_t... Indices>
static inline int
SlotOfLength(const char* name, std::index_sequence<Indices...>)
{
	if constexpr (kSlotsByLength[static_cast<size_t>(Length)][0] < 0) {
		(void)name;
		return -1;
	} else {
		char first = ToLowerCase(name[0]);
		int found = -1;
		(EndsAtName<Length, Indices>(name, first, found) || ...);
		return found;
	}
}


template<int64_t Length>
static inline int
SlotOfLength(const char* name)
{
	return SlotOfLength<Length>(name, std::make_index_sequence<kMostNamesOfOneLength>());
}


// StandardHeaderSlotOf, in the scan's own code.
static inline int
SlotOfFieldName(const char* name, int64_t length)
{
	static_assert(kLongestHeaderName <= 24, "a name this long needs its case below");
	switch (length) {
		case 1: return SlotOfLength<1>(name);
		case 2: return SlotOfLength<2>(name);
		case 3: return SlotOfLength<3>(name);
		case 4: return SlotOfLength<4>(name);
		case 5: return SlotOfLength<5>(name);
		case 6: return SlotOfLength<6>(name);
		case 7: return SlotOfLength<7>(name);
		case 8: return SlotOfLength<8>(name);
		case 9: return SlotOfLength<9>(name);
		case 10: return SlotOfLength<10>(name);
		case 11: return SlotOfLength<11>(name);
		case 12: return SlotOfLength<12>(name);
		case 13: return SlotOfLength<13>(name);
		case 14: return SlotOfLength<14>(name);
		case 15: return SlotOfLength<15>(name);
		case 16: return SlotOfLength<16>(name);
		case 17: return SlotOfLength<17>(name);
		case 18: return SlotOfLength<18>(name);
		case 19: return SlotOfLength<19>(name);
		case 20: return SlotOfLength<20>(name);
		case 21: return SlotOfLength<21>(name);
		case 22: return SlotOfLength<22>(name);
		case 23: return SlotOfLength<23>(name);
		case 24: return SlotOfLength<24>(name);
		default: return -1;
	}
}


int
StandardHeaderSlotOf(const char* name, int64_t length)
{
	return SlotOfFieldName(name, length);
}


bool
IsFieldNamed(const char* name, int64_t length, const char* known)
{
	int64_t index = 0;
	for (; index < length; index++) {
		if (known[index] == '\0' || ToLowerCase(name[index]) != ToLowerCase(known[index]))
			return false;
	}
	return known[index] == '\0';
}


// A field is complete once its continuation lines are joined: its value
// then fills the slot, unless nothing but white space is left of it. The
// value moves into the slot, and the slot's earlier buffer serves the next
// field.
void
HeaderScanner::CloseField()
{
	if (fSlot < 0)
		return;
	if (!fValue.IsEmpty()) {
		fValues[fSlot].Swap(fValue);
		fCutFrom[fSlot] = fValueCut ? fValueLength - fLeading : 0;
	}
	fSlot = -1;
	fValue.MakeEmptyKeeping(kMaximumHeaderValueLength);
	fValueLength = 0;
	fLeading = 0;
	fValueCut = false;
}


// Adds bytes to the value of the field, as far as it keeps them. The white
// space before the value is counted, not kept.
void
HeaderScanner::Keep(const char* bytes, int64_t length)
{
	fValueLength += length;
	if (fValueCut)
		return;
	int64_t skipped = 0;
	if (fValue.IsEmpty()) {
		while (skipped < length && IsWhiteSpace(bytes[skipped]))
			skipped++;
		fLeading += skipped;
	}
	// One byte more than is kept whole tells a value that is longer.
	int64_t kept = std::min(kWholeHeaderValueLength + 1 - fValue.Length(), length - skipped);
	fValue.Append(bytes + skipped, kept);
	if (fValueLength - fLeading > kWholeHeaderValueLength)
		CutValue();
}


// The value has grown past kWholeHeaderValueLength: it keeps its first
// kMaximumHeaderValueLength bytes, up to a character boundary, so that it
// still reads as UTF-8.
void
HeaderScanner::CutValue()
{
	fValueCut = true;
	int64_t cut = kMaximumHeaderValueLength;
	if (cut >= fValue.Length())
		return;
	fValue.Truncate(Utf8CharacterStart(fValue.String(), cut));
}


void
HeaderScanner::AddLength(int64_t length)
{
	if (fSlot < 0)
		return;
	fValueLength += length;
	if (!fValueCut && fValueLength - fLeading > kWholeHeaderValueLength)
		CutValue();
}


// A header line that is no continuation: a field whose name is the text
// before the first colon, trailing blanks removed.
void
HeaderScanner::OpenField(const char* line, int64_t length)
{
	FieldName field = ReadFieldName(line, length, FieldNameBlanks::kDropped);
	if (field.length < 0) {
		if (fNotes != nullptr) {
			// Escaped and cut, so that a NUL or a terminal's escape in the
			// line shows as text.
			static const char kOpening[] = "Odd, line with no colon in the header section: \"";
			std::string quoted = QuotedText(std::string_view(line, static_cast<size_t>(length)));
			fNotes->Append(kOpening, static_cast<int64_t>(sizeof(kOpening) - 1));
			fNotes->Append(quoted.data(), static_cast<int64_t>(quoted.size()));
			fNotes->Append("\".\n", 3);
		}
		return;
	}
	fSlot = SlotOfFieldName(line, field.length);
	if (fSlot >= 0)
		Keep(line + field.colon + 1, length - (field.colon + 1));
}


static bool
IsAllWhiteSpace(const char* line, int64_t length)
{
	for (int64_t i = 0; i < length; i++) {
		if (!IsWhiteSpace(line[i]))
			return false;
	}
	return true;
}


bool
HeaderScanner::NotesLine(const char* line, int64_t length)
{
	return length > 0 && !IsWhiteSpace(line[0])
		&& ReadFieldName(line, length, FieldNameBlanks::kDropped).length < 0;
}


void
HeaderScanner::AddLine(const char* line, int64_t length)
{
	if (length == 0)
		return;  // a line of control bytes, once trimmed: the field goes on
	if (IsWhiteSpace(line[0])) {
		// A continuation line: the field above goes on, white space and all,
		// unless the line holds nothing else.
		if (fSlot >= 0 && !IsAllWhiteSpace(line, length))
			Keep(line, length);
	} else {
		CloseField();
		OpenField(line, length);
	}
}


void
HeaderScanner::Finish()
{
	CloseField();
}


void
HeaderScanner::Restart()
{
	fSlot = -1;
	fValue.MakeEmptyKeeping(kReusedValueLength);
	fValueLength = 0;
	fLeading = 0;
	fValueCut = false;
	std::fill(std::begin(fCutFrom), std::end(fCutFrom), 0);
}


// Whether value is ASCII without an "=": the common value, which is final
// text, told eight bytes at a time.
static bool
IsAsciiWithoutEquals(const BString& value)
{
	const uint64_t kOnes = 0x0101010101010101;
	const uint64_t kHighBits = 0x8080808080808080;
	const char* bytes = value.String();
	int64_t length = value.Length();
	if (length < 8) {
		for (int64_t i = 0; i < length; i++) {
			if (static_cast<unsigned char>(bytes[i]) >= 0x80 || bytes[i] == '=')
				return false;
		}
		return true;
	}
	// The last word may overlap the one before it.
	for (int64_t i = 0;; i += 8) {
		if (i > length - 8)
			i = length - 8;
		uint64_t word;
		memcpy(&word, bytes + i, sizeof(word));
		// A byte of 0 in equals marks an "=".
		uint64_t equals = word ^ (kOnes * '=');
		if (((word | ((equals - kOnes) & ~equals)) & kHighBits) != 0)
			return false;
		if (i == length - 8)
			return true;
	}
}


// A value that HeaderText would give back as it is: UTF-8 already, and
// without the "=?" that opens an encoded word. Most values are, and are
// left in place without a copy.
static bool
IsFinalText(const BString& value)
{
	if (IsAsciiWithoutEquals(value))
		return true;
	std::string_view text(value.String(), static_cast<size_t>(value.Length()));
	return text.find("=?") == std::string_view::npos && IsValidUtf8(text);
}


bool
IsFolderRecord(const BString values[kStandardHeaderCount])
{
	// Most messages have neither header: told by two lengths.
	return (!values[kXImapSlot].IsEmpty() || !values[kXImapBaseSlot].IsEmpty())
		&& values[kSubjectSlot] == "DON'T DELETE THIS MESSAGE -- FOLDER INTERNAL DATA";
}


void
DecodeHeaderValues(BString values[kStandardHeaderCount])
{
	for (int slot = 0; slot < kStandardHeaderCount; slot++) {
		// The date parser reads the Date value as written.
		if (slot != kDateSlot && !IsFinalText(values[slot]))
			values[slot] = HeaderText(values[slot]);
	}
}
