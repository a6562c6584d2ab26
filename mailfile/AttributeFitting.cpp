#include "mailfile/AttributeFitting.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text/Utf8.h"

static const char kEllipsis[] = "...";


// The answers of a file system whose attribute space for the file, or for
// one value, is too small.
static bool
IsSpaceRefusal(status_t status)
{
	return status == StatusFromErrno(ENOSPC) || status == StatusFromErrno(E2BIG)
		|| status == StatusFromErrno(ERANGE);
}


// The position of the last comma before end that parts two addresses, or -1.
static int64_t
LastAddressComma(const char* text, int64_t end)
{
	int64_t comma = -1;
	bool quoted = false;
	int comments = 0;
	bool inAngle = false;
	for (int64_t index = 0; index < end; index++) {
		char byte = text[index];
		if ((quoted || comments > 0) && byte == '\\') {
			index++;
			continue;
		}
		if (quoted) {
			quoted = byte != '"';
		} else if (byte == '(') {
			comments++;
		} else if (comments > 0) {
			if (byte == ')')
				comments--;
		} else if (byte == '"') {
			quoted = true;
		} else if (byte == '<') {
			inAngle = true;
		} else if (byte == '>') {
			inAngle = false;
		} else if (byte == ',' && !inAngle) {
			comma = index;
		}
	}
	return comma;
}


BString
CutAttributeText(const char* text, int64_t length, int64_t limit, bool addressList)
{
	if (length <= limit)
		return BString(text, length);
	int64_t keep = std::max<int64_t>(limit - static_cast<int64_t>(sizeof(kEllipsis) - 1), 0);
	int64_t end = -1;
	if (addressList) {
		int64_t comma = LastAddressComma(text, keep);
		if (comma >= 0)
			end = comma + 1;
	}
	if (end < 0) {
		end = Utf8CharacterStart(text, keep);
	}
	BString cut(text, end);
	cut.Append(kEllipsis, sizeof(kEllipsis) - 1);
	return cut;
}


namespace {

// The text values being fitted onto one file.
struct Fitting {
	OutputFile& file;
	const std::vector<MailAttribute>& list;
	std::vector<size_t> cuttable;  // entries of list, in list order
	size_t& failedIndex;
};

}  // namespace


static status_t
Write(OutputFile& file, const MailAttribute& entry, const char* bytes, int64_t length)
{
	if (entry.extendedName != nullptr)
		return file.WriteExtendedAttr(entry.extendedName, bytes, static_cast<size_t>(length));
	return file.WriteAttr(entry.name, entry.type, bytes, static_cast<size_t>(length));
}


static status_t
Write(OutputFile& file, const MailAttribute& entry, const BString& value)
{
	return Write(file, entry, value.String(), value.Length());
}


static status_t
Write(OutputFile& file, const MailAttribute& entry)
{
	return Write(file, entry, entry.value.String(), entry.value.Length());
}


// The value of entry (a string with its NUL) cut to limit bytes of text.
static BString
CutValue(const MailAttribute& entry, int64_t limit)
{
	BString cut = CutAttributeText(entry.value.String(), entry.value.Length() - 1, limit,
		entry.addressList);
	cut.Append("", 1);
	return cut;
}


// True when no later entry of list has the name and type of entry index,
// which would replace its value.
static bool
IsLastOfItsName(const std::vector<MailAttribute>& list, size_t index)
{
	for (size_t later = index + 1; later < list.size(); later++) {
		if (list[later].kind == MailAttribute::Kind::kWrite && list[later].type == list[index].type
			&& strcmp(list[later].name, list[index].name) == 0)
			return false;
	}
	return true;
}


// Writes the text values anew, those of rank up to rank cut to limit.
// Returns B_OK when all fit, or the status of the first that did not.
static status_t
TryCut(Fitting& fitting, int rank, int64_t limit)
{
	for (size_t index : fitting.cuttable) {
		const MailAttribute& entry = fitting.list[index];
		status_t status = fitting.file.RemoveAttr(entry.name, entry.type);
		if (status != B_OK) {
			fitting.failedIndex = index;
			return status;
		}
	}
	for (size_t index : fitting.cuttable) {
		const MailAttribute& entry = fitting.list[index];
		status_t status = entry.cutRank <= rank
			? Write(fitting.file, entry, CutValue(entry, limit)) : Write(fitting.file, entry);
		if (status != B_OK) {
			fitting.failedIndex = index;
			return status;
		}
	}
	return B_OK;
}


// Finds the longest common cut of the values of rank up to rank that fits,
// and leaves the file with it. Returns B_OK, a space refusal when even the
// shortest cut does not fit, or the status of another failure.
static status_t
FitRank(Fitting& fitting, int rank, std::vector<AttributeCut>& cuts)
{
	status_t status = TryCut(fitting, rank, kShortestCut);
	if (status != B_OK)
		return status;
	int64_t longest = kShortestCut;
	for (size_t index : fitting.cuttable) {
		const MailAttribute& entry = fitting.list[index];
		if (entry.cutRank <= rank)
			longest = std::max(longest, entry.value.Length() - 1);
	}
	// fits is known to fit, refused not to (longest + 1: not tried).
	int64_t fits = kShortestCut;
	int64_t refused = longest + 1;
	bool fileHoldsFits = true;  // a refused try leaves part of its values
	while (refused - fits > 1) {
		int64_t middle = fits + (refused - fits) / 2;
		status = TryCut(fitting, rank, middle);
		fileHoldsFits = status == B_OK;
		if (status == B_OK) {
			fits = middle;
		} else if (IsSpaceRefusal(status)) {
			refused = middle;
		} else {
			return status;
		}
	}
	if (!fileHoldsFits) {
		status = TryCut(fitting, rank, fits);
		if (status != B_OK)
			return status;
	}

	for (int cutRank = 0; cutRank <= rank; cutRank++) {
		for (size_t index : fitting.cuttable) {
			const MailAttribute& entry = fitting.list[index];
			int64_t cutSize = CutValue(entry, fits).Length();
			if (entry.cutRank == cutRank && cutSize < entry.value.Length())
				cuts.push_back({index, entry.value.Length(), cutSize});
		}
	}
	return B_OK;
}


// The fitting, once the entry refusedAt was refused for space.
static status_t
FitAttributes(OutputFile& file, const std::vector<MailAttribute>& list, size_t refusedAt,
	std::vector<AttributeCut>& cuts, size_t& failedIndex)
{
	Fitting fitting{file, list, {}, failedIndex};
	int highestRank = -1;
	for (size_t index = 0; index < list.size(); index++) {
		const MailAttribute& entry = list[index];
		if (entry.kind == MailAttribute::Kind::kWrite && entry.cutRank >= 0
			&& IsLastOfItsName(list, index)) {
			fitting.cuttable.push_back(index);
			highestRank = std::max(highestRank, entry.cutRank);
		}
	}

	// The values that never give way first, in their order, with no text
	// value left to take their space.
	for (size_t index : fitting.cuttable) {
		status_t status = file.RemoveAttr(list[index].name, list[index].type);
		if (status != B_OK) {
			failedIndex = index;
			return status;
		}
	}
	for (size_t index = refusedAt; index < list.size(); index++) {
		const MailAttribute& entry = list[index];
		if (entry.kind != MailAttribute::Kind::kWrite || entry.cutRank >= 0)
			continue;
		status_t status = Write(file, entry);
		if (status != B_OK) {
			failedIndex = index;
			return status;
		}
	}

	status_t status = B_OK;
	for (int rank = 0; rank <= highestRank; rank++) {
		status = FitRank(fitting, rank, cuts);
		if (!IsSpaceRefusal(status))
			return status;
		cuts.clear();
	}
	return status;
}


status_t
WriteMailAttributes(OutputFile& file, const std::vector<MailAttribute>& list,
	std::vector<AttributeCut>& cuts, size_t& failedIndex)
{
	cuts.clear();
	for (size_t index = 0; index < list.size(); index++) {
		const MailAttribute& entry = list[index];
		if (entry.kind != MailAttribute::Kind::kWrite)
			continue;
		status_t status = Write(file, entry);
		if (status == B_OK)
			continue;
		failedIndex = index;
		if (!IsSpaceRefusal(status))
			return status;
		return FitAttributes(file, list, index, cuts, failedIndex);
	}
	return B_OK;
}
