/*
 * Carries the run's standard output and notes through stdio and remembers the first failure on
 * standard output. Writes to that stream end in CheckOutput, whose stored status stays until
 * Reset. A note first picks its stream, then goes to the calling thread's hold buffer if one is
 * set, and only otherwise to the stream. The destination and the status are shared by the process,
 * the hold buffer is not.
 */
#include "platform/Console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

static NoteDestination sNoteDestination = NoteDestination::kStandardOutput;
static status_t sOutputStatus = B_OK;
// Each thread holds notes of its own: a writer those of the message it assembles.
static thread_local BString* sHeldNotes = nullptr;


// Keeps the first failure of standard output. stdio reports a failed write
// only through the stream's error flag, set once the buffer could not go out.
static void
CheckOutput(bool failed)
{
	if (sOutputStatus == B_OK && (failed || ferror(stdout)))
		sOutputStatus = StatusFromCurrentErrno(EIO);
}


void
Console::Reset()
{
	sNoteDestination = NoteDestination::kStandardOutput;
	sOutputStatus = B_OK;
	// This clears the hold of the calling thread only.
	sHeldNotes = nullptr;
	// The stream's error flag is sticky; left set, it would make the next CheckOutput record an
	// old failure again.
	clearerr(stdout);
}


void
Console::SetNoteDestination(NoteDestination destination)
{
	sNoteDestination = destination;
}


static FILE*
NoteStream()
{
	switch (sNoteDestination) {
		case NoteDestination::kStandardOutput:
			return stdout;
		case NoteDestination::kStandardError:
			return stderr;
		case NoteDestination::kDropped:
			break;
	}
	return nullptr;
}


// The buffer stays the caller's and must outlive the hold. Passing the returned pointer back in
// restores an outer hold.
BString*
Console::HoldNotes(BString* buffer)
{
	BString* before = sHeldNotes;
	sHeldNotes = buffer;
	return before;
}


void
Console::Note(const char* format, ...)
{
	FILE* stream = NoteStream();
	if (stream == nullptr)
		return;
	va_list arguments;
	va_start(arguments, format);
	if (sHeldNotes != nullptr) {
		char text[512];
		// The first vsnprintf uses up arguments, so a second pass needs its own copy.
		va_list copy;
		va_copy(copy, arguments);
		int length = vsnprintf(text, sizeof(text), format, arguments);
		// The length leaves out the final NUL: 511 bytes still fit in text, while 512 are
		// formatted again on the heap.
		if (length >= 0 && static_cast<size_t>(length) < sizeof(text))
			sHeldNotes->Append(text, length);
		else if (length >= 0) {
			std::vector<char> buffer(static_cast<size_t>(length) + 1);
			vsnprintf(buffer.data(), buffer.size(), format, copy);
			sHeldNotes->Append(buffer.data(), length);
		}
		va_end(copy);
		va_end(arguments);
		return;
	}
	// Clears any stale errno, so that a failure is not blamed on an earlier, unrelated call.
	errno = 0;
	int written = vfprintf(stream, format, arguments);
	va_end(arguments);
	if (stream == stdout)
		CheckOutput(written < 0);
}


void
Console::NoteBytes(const char* bytes, size_t size)
{
	FILE* stream = NoteStream();
	if (stream == nullptr)
		return;
	if (sHeldNotes != nullptr) {
		sHeldNotes->Append(bytes, static_cast<int64_t>(size));
		return;
	}
	errno = 0;
	size_t written = fwrite(bytes, 1, size, stream);
	if (stream == stdout)
		CheckOutput(written != size);
}


void
Console::Write(const char* bytes, size_t size)
{
	errno = 0;
	CheckOutput(fwrite(bytes, 1, size, stdout) != size);
}


void
Console::Print(const char* format, ...)
{
	errno = 0;
	va_list arguments;
	va_start(arguments, format);
	int written = vfprintf(stdout, format, arguments);
	va_end(arguments);
	CheckOutput(written < 0);
}


status_t
Console::Flush()
{
	errno = 0;
	// Buffered bytes may fail only here, after the calls that wrote them succeeded.
	CheckOutput(fflush(stdout) != 0);
	return sOutputStatus;
}


status_t
Console::OutputStatus()
{
	return sOutputStatus;
}
