#include "platform/AttributeDump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/String.h"

// setfattr reads nothing but blocks of this form, so the file starts with
// one; a file of the dump's name that does not is not ours to append to.
static const char kFileLine[] = "# file: ";

// The dump file of the current run: one output directory per run.
static bool sChosen = false;
static BString sDirectory;
static BString sDumpPath;
static int sDescriptor = -1;
static status_t sOpenStatus = B_OK;
static BString sLastFileName;
static bool sEmpty = true;


static status_t
WriteAll(int descriptor, const char* bytes, size_t size)
{
	while (size > 0) {
		ssize_t written = write(descriptor, bytes, size);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return StatusFromCurrentErrno(EIO);
		bytes += written;
		size -= static_cast<size_t>(written);
	}
	return B_OK;
}


// Opens the dump file: a new one, or one that an earlier run made.
static status_t
OpenDump(const char* path)
{
	int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
	if (descriptor >= 0) {
		sDescriptor = descriptor;
		sEmpty = true;
		return B_OK;
	}
	if (errno != EEXIST)
		return StatusFromCurrentErrno(EIO);

	descriptor = open(path, O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
	if (descriptor < 0)
		return StatusFromCurrentErrno(EIO);
	struct stat info;
	char start[sizeof(kFileLine) - 1];
	if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)
		|| pread(descriptor, start, sizeof(start), 0) != static_cast<ssize_t>(sizeof(start))
		|| memcmp(start, kFileLine, sizeof(start)) != 0) {
		close(descriptor);
		return B_FILE_EXISTS;
	}
	sDescriptor = descriptor;
	sEmpty = false;
	return B_OK;
}


// Writes bytes so that setfattr reads them back: control bytes, backslashes
// and (in names) "=" as three-digit octal escapes.
static void
AppendQuoted(BString& line, const char* text, const char* alsoQuoted)
{
	for (const char* cursor = text; *cursor != '\0'; cursor++) {
		unsigned char byte = static_cast<unsigned char>(*cursor);
		if (byte < 0x20 || byte == 0x7F || byte == '\\' || strchr(alsoQuoted, byte) != nullptr)
			line += FormatString("\\%03o", byte);
		else
			line += *cursor;
	}
}


status_t
AppendToAttributeDump(const char* filePath, const char* extendedName, const void* value,
	size_t size)
{
	const char* slash = strrchr(filePath, '/');
	BString directory(filePath, slash == nullptr ? 0 : slash - filePath + 1);
	const char* fileName = slash == nullptr ? filePath : slash + 1;

	if (!sChosen || !(directory == sDirectory)) {
		sChosen = true;
		if (sDescriptor >= 0)
			close(sDescriptor);
		sDescriptor = -1;
		sDirectory = directory;
		sDumpPath = directory;
		sDumpPath += kAttributeDumpName;
		sLastFileName.MakeEmpty();
		sOpenStatus = OpenDump(sDumpPath.String());
		if (sOpenStatus == B_OK) {
			fprintf(stderr, "The file system of \"%s\" has no extended attributes; the "
				"attributes go to \"%s\" (setfattr --restore=%s, run there, applies them).\n",
				directory.IsEmpty() ? "." : directory.String(), sDumpPath.String(),
				kAttributeDumpName);
		} else {
			fprintf(stderr, "The file system of \"%s\" has no extended attributes, and "
				"\"%s\" cannot keep them: %s. The attributes of this run are lost.\n",
				directory.IsEmpty() ? "." : directory.String(), sDumpPath.String(),
				StatusDescription(sOpenStatus));
		}
	}
	if (sOpenStatus != B_OK)
		return sOpenStatus;

	BString line;
	if (!(sLastFileName == fileName)) {
		// Blocks are parted by an empty line, as getfattr writes them.
		if (!sEmpty)
			line += "\n";
		line += kFileLine;
		AppendQuoted(line, fileName, "");
		line += "\n";
		sLastFileName = fileName;
		sEmpty = false;
	}
	AppendQuoted(line, extendedName, "=");
	line += "=0x";
	static const char kHexDigits[] = "0123456789abcdef";
	const unsigned char* bytes = static_cast<const unsigned char*>(value);
	for (size_t i = 0; i < size; i++) {
		line += kHexDigits[bytes[i] >> 4];
		line += kHexDigits[bytes[i] & 0xF];
	}
	line += "\n";
	return WriteAll(sDescriptor, line.String(), static_cast<size_t>(line.Length()));
}


void
CloseAttributeDump()
{
	if (sDescriptor >= 0)
		close(sDescriptor);
	sDescriptor = -1;
	sDirectory.MakeEmpty();
	sDumpPath.MakeEmpty();
	sOpenStatus = B_OK;
	sLastFileName.MakeEmpty();
	sEmpty = true;
}
