#include "platform/Console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

static NoteDestination sNoteDestination = NoteDestination::kStandardOutput;
static status_t sOutputStatus = B_OK;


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


void
Console::Note(const char* format, ...)
{
	FILE* stream = NoteStream();
	if (stream == nullptr)
		return;
	errno = 0;
	va_list arguments;
	va_start(arguments, format);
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
	CheckOutput(fflush(stdout) != 0);
	return sOutputStatus;
}


status_t
Console::OutputStatus()
{
	return sOutputStatus;
}
