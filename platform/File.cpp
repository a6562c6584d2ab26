/*
 * Creates a file exclusively and keeps its descriptor and path together. SetTo has to succeed
 * first, since writing, attributes, time and sync all act on that descriptor. The path serves
 * WriteAttr, which passes it on when attributes go to the dump.
 */
#include "platform/File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/AttributeDump.h"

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
	fPath = path;
	return B_OK;
}


void
BFile::Unset()
{
	if (fDescriptor >= 0) {
		close(fDescriptor);
		// Without the reset, a second Unset, such as the destructor's, could close a number since
		// reused for another file.
		fDescriptor = -1;
	}
}


int64_t
BFile::Write(const void* buffer, size_t size)
{
	const char* bytes = static_cast<const char*>(buffer);
	size_t written = 0;
	// A write that returns 0 sets no errno, so an older value would pass for the reason.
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
		// If 4 of 10 bytes are taken, the next pass offers the 6 from bytes + 4.
		written += static_cast<size_t>(result);
	}
	return static_cast<int64_t>(written);
}


int64_t
BFile::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
	size_t size)
{
	if (fDescriptor < 0 || offset != 0)
		return StatusFromErrno(fDescriptor < 0 ? EBADF : EINVAL);
	char extendedName[kMaximumExtendedNameLength + 1];
	if (!ExtendedAttributeName(name, type, extendedName))
		return StatusFromErrno(ERANGE);
	if (fsetxattr(fDescriptor, extendedName, buffer, size, 0) == 0)
		return static_cast<int64_t>(size);
	// Only ENOTSUP leads to the dump; other failures, such as a full disk, go to the caller.
	if (errno != ENOTSUP)
		return StatusFromCurrentErrno(EIO);
	if (AppendToAttributeDump(fPath.String(), extendedName, buffer, size) != B_OK)
		return StatusFromErrno(ENOTSUP);
	return static_cast<int64_t>(size);
}


status_t
BFile::SetModificationTime(time_t time)
{
	struct timespec times[2];
	times[0].tv_sec = 0;
	// With UTIME_OMIT, futimens ignores the tv_sec beside it.
	times[0].tv_nsec = UTIME_OMIT;
	times[1].tv_sec = time;
	times[1].tv_nsec = 0;
	if (futimens(fDescriptor, times) != 0)
		return StatusFromCurrentErrno(EIO);
	return B_OK;
}


status_t
BFile::SyncData()
{
	if (fdatasync(fDescriptor) != 0)
		return StatusFromCurrentErrno(EIO);
	return B_OK;
}
