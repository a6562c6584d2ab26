/*
 * Writes a file's data and typed attributes through one owned descriptor, counting the bytes as
 * they are stored. Attributes go to the file system until it answers ENOTSUP; from then on
 * fAttributesRefused sends writes and removals to the list in fHeldAttributes instead. Moving an
 * object hands over the descriptor together with this state, so only one object closes it.
 */
#include "kits/OutputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "kits/FileIO.h"

OutputFile::~OutputFile()
{
	Close();
}


// The source is left with descriptor -1, so its destructor closes nothing and IsOpen() is false
// for it.
OutputFile::OutputFile(OutputFile&& other) noexcept
	:
	fDescriptor(std::exchange(other.fDescriptor, -1)),
	fNamed(std::exchange(other.fNamed, false)),
	fName(std::move(other.fName)),
	fSize(std::exchange(other.fSize, 0)),
	fAttributesRefused(std::exchange(other.fAttributesRefused, false)),
	fHeldAttributes(std::move(other.fHeldAttributes))
{
}


OutputFile&
OutputFile::operator=(OutputFile&& other) noexcept
{
	if (this != &other) {
		// The descriptor held so far must be closed before it is overwritten, or it would leak.
		// The self-assignment test above keeps this from closing the file being moved.
		Close();
		fDescriptor = std::exchange(other.fDescriptor, -1);
		fNamed = std::exchange(other.fNamed, false);
		fName = std::move(other.fName);
		fSize = std::exchange(other.fSize, 0);
		fAttributesRefused = std::exchange(other.fAttributesRefused, false);
		fHeldAttributes = std::move(other.fHeldAttributes);
	}
	return *this;
}


status_t
OutputFile::Write(const void* buffer, size_t size)
{
	size_t written;
	status_t status = WriteAll(fDescriptor, buffer, size, written);
	// WriteAll sets written to 0 before its first write, so the sum is right even when it fails:
	// 30 of 100 bytes stored adds 30.
	fSize += static_cast<int64_t>(written);
	return status;
}


status_t
OutputFile::WriteAttr(const char* name, type_code type, const void* value, size_t size)
{
	if (fDescriptor < 0)
		return StatusFromErrno(EBADF);
	char extendedName[kMaximumExtendedNameLength + 1];
	if (!ExtendedAttributeName(name, type, extendedName))
		return StatusFromErrno(ERANGE);
	return WriteExtendedAttr(extendedName, value, size);
}


status_t
OutputFile::WriteExtendedAttr(const char* extendedName, const void* value, size_t size)
{
	if (fDescriptor < 0)
		return StatusFromErrno(EBADF);
	if (!fAttributesRefused) {
		if (fsetxattr(fDescriptor, extendedName, value, size, 0) == 0)
			return B_OK;
		if (errno != ENOTSUP)
			return StatusFromCurrentErrno(EIO);
		// ENOTSUP is remembered for the life of this file, so later attributes skip the system
		// call. The refused attribute itself falls through and is held.
		fAttributesRefused = true;
	}
	if (size > kMaximumAttributeValueSize)
		return StatusFromErrno(E2BIG);
	BString held(static_cast<const char*>(value), static_cast<int64_t>(size));
	// Replacing in place keeps one entry for each extended name, at the position where it was
	// first held.
	for (HeldAttribute& attribute : fHeldAttributes) {
		if (attribute.extendedName == extendedName) {
			attribute.value = std::move(held);
			return B_OK;
		}
	}
	fHeldAttributes.push_back({BString(extendedName), std::move(held)});
	return B_OK;
}


status_t
OutputFile::ReadAt(void* buffer, size_t size, int64_t offset, size_t& done) const
{
	return ReadFully(fDescriptor, buffer, size, offset, done);
}


status_t
OutputFile::RemoveAttr(const char* name, type_code type)
{
	if (fDescriptor < 0)
		return StatusFromErrno(EBADF);
	char extendedName[kMaximumExtendedNameLength + 1];
	if (!ExtendedAttributeName(name, type, extendedName))
		return StatusFromErrno(ERANGE);
	// Nothing is held before the first refusal, and after it the file system is no longer asked,
	// so only one of the two places needs clearing.
	if (fAttributesRefused) {
		std::erase_if(fHeldAttributes, [&extendedName](const HeldAttribute& attribute) {
			return attribute.extendedName == extendedName;
		});
		return B_OK;
	}
	if (fremovexattr(fDescriptor, extendedName) == 0 || errno == ENODATA)
		return B_OK;
	return StatusFromCurrentErrno(EIO);
}


status_t
OutputFile::SetModificationTime(time_t time)
{
	struct timespec times[2];
	// The first entry is the access time, which UTIME_OMIT leaves unchanged; the second is the
	// modification time, set to whole seconds.
	times[0].tv_sec = 0;
	times[0].tv_nsec = UTIME_OMIT;
	times[1].tv_sec = time;
	times[1].tv_nsec = 0;
	if (futimens(fDescriptor, times) != 0)
		return StatusFromCurrentErrno(EIO);
	return B_OK;
}


status_t
OutputFile::SyncData()
{
	if (fdatasync(fDescriptor) != 0)
		return StatusFromCurrentErrno(EIO);
	return B_OK;
}


void
OutputFile::Close()
{
	// Resetting the descriptor makes a second Close(), such as the destructor's, do nothing. The
	// name, size and held attributes stay readable afterwards.
	if (fDescriptor >= 0) {
		close(fDescriptor);
		fDescriptor = -1;
	}
}
