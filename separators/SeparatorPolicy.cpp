#include "separators/SeparatorPolicy.h"

#include <cstring>

#include "separators/LenientEnvelope.h"
#include "separators/Separators.h"
#include "text/Ascii.h"


size_t
TrimmedLength(const char* line, size_t length)
{
	return static_cast<size_t>(EndWithoutTrailingControls(line, line + length) - line);
}


void
SeparatorPolicy::Choose(EnvelopeChoice choice, const char* firstLine, size_t length,
	BString& notes)
{
	fLenient = choice == EnvelopeChoice::kLenient;
	fAfterEmptyLineLeniently = choice == EnvelopeChoice::kFromFirstLine;
	if (choice != EnvelopeChoice::kFromFirstLine || firstLine == nullptr || length == 0
		|| length > kMaximumSeparatorLength || memchr(firstLine, '\0', length) != nullptr)
		return;
	BString line(firstLine, static_cast<int64_t>(length));
	// Tested without its note, so that no "False alarm" is shown for a line
	// that then opens a message.
	if (IsLenientEnvelope(line.String()) && !IsStrictEnvelope(line.String())) {
		fLenient = true;
		fAfterEmptyLineLeniently = false;
		static const char kNote[] = "Reading with --lenient: the first line is the envelope "
			"of another mailbox writer.\n";
		notes.Append(kNote, static_cast<int64_t>(sizeof(kNote) - 1));
	}
}


// The envelope test of the run. When strict, a line that only the lenient
// grammar takes is an envelope after an empty line, as another writer's
// message joined to the mailbox starts (unless --strict is given), without
// its "False alarm" note; elsewhere it is counted for the hint.
bool
SeparatorPolicy::IsMailSeparator(const char* line, bool afterEmptyLine, BString& notes)
{
	if (fLenient)
		return IsStartOfMailMessageLeniently(line, notes);
	int64_t noteStart = notes.Length();
	if (IsStartOfMailMessage(line, notes))
		return true;
	if (!IsLenientEnvelope(line))
		return false;
	if (afterEmptyLine && fAfterEmptyLineLeniently) {
		notes.Truncate(noteStart);
		return true;
	}
	fLenientEnvelopeCount++;
	return false;
}


bool
SeparatorPolicy::IsSeparator(const char* line, size_t length, bool afterEmptyLine,
	BString& notes)
{
	if (length < 5 || (line[0] != 'F' && line[0] != 'A') || length > kMaximumSeparatorLength)
		return false;
	if (memcmp(line, "From ", 5) != 0 && (length < 8 || memcmp(line, "Article ", 8) != 0))
		return false;
	// A line with a NUL byte is never a separator.
	if (memchr(line, '\0', length) != nullptr)
		return false;
	fCandidateLine.SetTo(line, static_cast<int64_t>(length));
	const char* text = fCandidateLine.String();
	return IsStartOfUsenetArticle(text, notes) || IsMailSeparator(text, afterEmptyLine, notes);
}
