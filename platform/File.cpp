#include "platform/File.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

BFile::~BFile()
{
	Unset();
}


status_t
BFile::SetTo(const char* path, uint32_t openMode)
{
	Unset();
	if (openMode != (B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS))
		return StatusFromErrno(EINVAL);
	// O_EXCL with O_CREAT fails on any existing entry, symbolic links
	// included, so nothing existing is ever written through.
	int descriptor;
	do {
		descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
			0666);
	} while (descriptor < 0 && errno == EINTR);
	if (descriptor < 0)
		return StatusFromCurrentErrno(EIO);
	fDescriptor = descriptor;
	return B_OK;
}


void
BFile::Unset()
{
	if (fDescriptor >= 0) {
		close(fDescriptor);
		fDescriptor = -1;
	}
}


int64_t
BFile::Write(const void* buffer, size_t size)
{
	const char* bytes = static_cast<const char*>(buffer);
	size_t written = 0;
	errno = 0;
	while (written < size) {
		ssize_t result = write(fDescriptor, bytes + written, size - written);
		if (result < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		if (result == 0)
			break;
		written += static_cast<size_t>(result);
	}
	return static_cast<int64_t>(written);
}
