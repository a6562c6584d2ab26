/*
 * Notes pass through the buffer first and move to the file when it grows too large, so the file
 * holds the older notes and the buffer the newer ones. WriteNotes keeps the order by sending the
 * file before the buffer.
 */
#include "run/NoteSpool.h"

#include "run/Console.h"

static const int64_t kMemoryLimit = 64 * 1024;


NoteSpool::~NoteSpool()
{
	if (fFile != nullptr)
		fclose(fFile);
}


void
NoteSpool::SpillIfLarge()
{
	if (fBuffer.Length() <= kMemoryLimit)
		return;
	if (fFile == nullptr)
		fFile = tmpfile();
	if (fFile == nullptr)
		return;
	size_t size = static_cast<size_t>(fBuffer.Length());
	if (fwrite(fBuffer.String(), 1, size, fFile) == size)
		fBuffer = BString();
}


void
NoteSpool::WriteNotes()
{
	if (fFile != nullptr) {
		rewind(fFile);
		char block[64 * 1024];
		size_t count;
		while ((count = fread(block, 1, sizeof(block), fFile)) > 0)
			Console::NoteBytes(block, count);
		fclose(fFile);
		fFile = nullptr;
	}
	Console::NoteBytes(fBuffer.String(), static_cast<size_t>(fBuffer.Length()));
	fBuffer = BString();
}
