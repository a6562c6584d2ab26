#include "store/AttributeDump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "kits/FileIO.h"
#include "text/Ascii.h"

// setfattr reads nothing but blocks of this form, so the file starts with
// one; a file of the dump's name that does not is not ours to append to.
static const char kFileLine[] = "# file: ";


AttributeDump::AttributeDump(int directoryDescriptor, DumpOpenedHandler opened)
	:
	fDirectory(directoryDescriptor),
	fOpened(std::move(opened))
{
}


AttributeDump::~AttributeDump()
{
	if (fDescriptor >= 0)
		close(fDescriptor);
}


// Opens the dump file: a new one, or one that an earlier run made.
status_t
AttributeDump::Open()
{
	int descriptor = openat(fDirectory, kAttributeDumpName,
		O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
	if (descriptor >= 0) {
		fDescriptor = descriptor;
		fEmpty = true;
		return B_OK;
	}
	if (errno != EEXIST)
		return StatusFromCurrentErrno(EIO);

	descriptor = openat(fDirectory, kAttributeDumpName,
		O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (descriptor < 0)
		return StatusFromCurrentErrno(EIO);
	struct stat info;
	char start[sizeof(kFileLine) - 1];
	size_t read = 0;
	if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)
		|| ReadFully(descriptor, start, sizeof(start), 0, read) != B_OK
		|| read != sizeof(start) || memcmp(start, kFileLine, sizeof(start)) != 0) {
		close(descriptor);
		return B_FILE_EXISTS;
	}
	fDescriptor = descriptor;
	fEmpty = false;
	return B_OK;
}


// Writes bytes so that setfattr reads them back: control bytes, backslashes
// and (in names) "=" as three-digit octal escapes.
static void
AppendQuoted(BString& line, const char* text, const char* alsoQuoted)
{
	for (const char* cursor = text; *cursor != '\0'; cursor++) {
		unsigned char byte = static_cast<unsigned char>(*cursor);
		if (IsAsciiControl(*cursor) || byte == '\\' || strchr(alsoQuoted, byte) != nullptr)
			line += FormatString("\\%03o", byte);
		else
			line += *cursor;
	}
}


status_t
AttributeDump::Append(const char* fileName, const char* extendedName, const void* value,
	size_t size)
{
	if (!fTried) {
		fTried = true;
		fOpenStatus = Open();
		if (fOpened)
			fOpened(fOpenStatus);
	}
	if (fOpenStatus != B_OK)
		return fOpenStatus;

	BString line;
	if (!(fLastFileName == fileName)) {
		// Blocks are parted by an empty line, as getfattr writes them.
		if (!fEmpty)
			line += "\n";
		line += kFileLine;
		AppendQuoted(line, fileName, "");
		line += "\n";
		fLastFileName = fileName;
		fEmpty = false;
	}
	AppendQuoted(line, extendedName, "=");
	line += "=0x";
	const unsigned char* bytes = static_cast<const unsigned char*>(value);
	for (size_t i = 0; i < size; i++) {
		line += kHexDigits[bytes[i] >> 4];
		line += kHexDigits[bytes[i] & 0xF];
	}
	line += "\n";
	return WriteAll(fDescriptor, line.String(), static_cast<size_t>(line.Length()));
}
