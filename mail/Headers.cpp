#include "mail/Headers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "mail/HeaderText.h"
#include "text/Escaping.h"

const char* const g_StandardHeaders[kStandardHeaderCount] = {
	"Date",
	"MIME-Version",
	"From",
	"To",
	"Cc",
	"Reply-To",
	"Subject",
	"Priority",
	"X-Priority",
	"X-MSMail-Priority",
	"Status",
	"X-Status",
	"X-Mozilla-Status",
	"Sender",
};


static char
LowerCase(char byte)
{
	return static_cast<unsigned char>(byte - 'A') < 26 ? static_cast<char>(byte | 0x20) : byte;
}


// g_StandardHeaders in lower case, for the comparison with a field's name.
static constexpr const char* kLowerCaseHeaders[kStandardHeaderCount] = {
	"date",
	"mime-version",
	"from",
	"to",
	"cc",
	"reply-to",
	"subject",
	"priority",
	"x-priority",
	"x-msmail-priority",
	"status",
	"x-status",
	"x-mozilla-status",
	"sender",
};

// A name of kLowerCaseHeaders as the comparison reads it, a word at a time:
// its bytes, and 0x20 where it has a letter. A field name's bytes OR-ed with
// the latter are the former when the names match: a letter of either case
// becomes the lower-case one, and "-" must be "-".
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
		const char* name = kLowerCaseHeaders[slot];
		FoldedName& folded = names[static_cast<size_t>(slot)];
		for (; name[folded.length] != '\0'; folded.length++) {
			char byte = name[folded.length];
			folded.lower[folded.length] = byte;
			folded.fold[folded.length] = byte >= 'a' && byte <= 'z' ? 0x20 : 0;
		}
	}
	return names;
}

static constexpr std::array<FoldedName, kStandardHeaderCount> kFoldedNames = FoldedNames();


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


// The slot whose name is exactly the field name (ignoring ASCII case), or -1.
// The length and a letter or two pick the one name it can be, which is then
// compared.
static int
SlotOfFieldName(const char* name, int64_t length)
{
	if (length < 2)
		return -1;
	char first = LowerCase(name[0]);
	int slot = -1;
	switch (length) {
		case 2:
			slot = first == 't' ? kToSlot : first == 'c' ? kCcSlot : -1;
			break;
		case 4:
			slot = first == 'd' ? kDateSlot : first == 'f' ? kFromSlot : -1;
			break;
		case 6:
			if (first == 's')
				slot = LowerCase(name[1]) == 't' ? kStatusSlot : kSenderSlot;
			break;
		case 7:
			slot = first == 's' ? kSubjectSlot : -1;
			break;
		case 8:
			slot = first == 'r' ? kReplyToSlot : first == 'p' ? kPrioritySlot
				: first == 'x' ? kXStatusSlot : -1;
			break;
		case 10:
			slot = kXPrioritySlot;
			break;
		case 12:
			slot = kMimeVersionSlot;
			break;
		case 16:
			slot = kXMozillaStatusSlot;
			break;
		case 17:
			slot = kXMSMailPrioritySlot;
			break;
		default:
			return -1;
	}
	if (slot < 0 || !IsFieldName(name, length, slot))
		return -1;
	return slot;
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
	// What the value held with its leading white space.
	int64_t held = fLeading + fValue.Length();
	fValueLength += length;
	if (fValueCut)
		return;
	int64_t kept = std::min(kWholeHeaderValueLength - held, length);
	int64_t skipped = 0;
	if (fValue.IsEmpty()) {
		while (skipped < kept && IsWhiteSpace(bytes[skipped]))
			skipped++;
		fLeading += skipped;
	}
	fValue.Append(bytes + skipped, kept - skipped);
	if (fValueLength > kWholeHeaderValueLength)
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
	while (cut > 0 && (static_cast<unsigned char>(fValue[cut]) & 0xC0) == 0x80)
		cut--;
	fValue.Truncate(cut);
}


void
HeaderScanner::AddLength(int64_t length)
{
	if (fSlot < 0)
		return;
	fValueLength += length;
	if (!fValueCut && fValueLength > kWholeHeaderValueLength)
		CutValue();
}


// A header line that is no continuation: a field whose name is the text
// before the first colon, trailing blanks removed.
void
HeaderScanner::OpenField(const char* line, int64_t length)
{
	const char* colon = static_cast<const char*>(memchr(line, ':', static_cast<size_t>(length)));
	if (colon == nullptr) {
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
	int64_t nameLength = colon - line;
	while (nameLength > 0 && (line[nameLength - 1] == ' ' || line[nameLength - 1] == '\t'))
		nameLength--;
	fSlot = SlotOfFieldName(line, nameLength);
	if (fSlot >= 0)
		Keep(colon + 1, line + length - (colon + 1));
}


void
HeaderScanner::AddLine(const char* line, int64_t length)
{
	if (length > 0 && IsWhiteSpace(line[0])) {
		// A continuation line: the field above goes on, white space and all.
		if (fSlot >= 0)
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


void
DecodeHeaderValues(BString values[kStandardHeaderCount])
{
	for (int slot = 0; slot < kStandardHeaderCount; slot++) {
		// The date parser reads the Date value as written.
		if (slot != kDateSlot && !IsFinalText(values[slot]))
			values[slot] = HeaderText(values[slot]);
	}
}
