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
	if (choice != EnvelopeChoice::kFromFirstLine || firstLine == nullptr || length == 0
		|| length > kMaximumSeparatorLength || memchr(firstLine, '\0', length) != nullptr)
		return;
	BString line(firstLine, static_cast<int64_t>(length));
	// Tested without its note, so that no "False alarm" is shown for a line
	// that then opens a message.
	if (IsLenientEnvelope(line.String()) && !IsStrictEnvelope(line.String())) {
		fLenient = true;
		static const char kNote[] = "Reading with --lenient: the first line is the envelope "
			"of another mailbox writer.\n";
		notes.Append(kNote, static_cast<int64_t>(sizeof(kNote) - 1));
	}
}


// The envelope test of the run. When strict, it also counts the false
// alarms that --lenient would have taken for envelopes, for the hint.
bool
SeparatorPolicy::IsMailSeparator(const char* line, BString& notes)
{
	if (fLenient)
		return IsStartOfMailMessageLeniently(line, notes);
	if (IsStartOfMailMessage(line, notes))
		return true;
	if (IsLenientEnvelope(line))
		fLenientEnvelopeCount++;
	return false;
}


bool
SeparatorPolicy::IsSeparator(const char* line, size_t length, BString& notes)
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
	return IsStartOfUsenetArticle(text, notes) || IsMailSeparator(text, notes);
}
