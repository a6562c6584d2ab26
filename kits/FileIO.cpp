/*
 * Wraps the host's descriptor calls so that callers get a status or a count and need not handle
 * interruptions in reads and writes. ReadFully and WriteAll advance by what each call moved and
 * keep the running count in the caller's variable, so it also holds after a failure. The other
 * functions manage descriptors: opening a regular file, filling closed standard numbers, and
 * giving a thread its own table.
 */
#include "kits/FileIO.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>


int64_t
ReadSome(int descriptor, void* buffer, size_t size)
{
	for (;;) {
		ssize_t count = read(descriptor, buffer, size);
		if (count >= 0)
			return count;
		if (errno != EINTR)
			return StatusFromCurrentErrno(EIO);
	}
}


status_t
ReadFully(int descriptor, void* buffer, size_t size, int64_t offset, size_t& done)
{
	char* bytes = static_cast<char*>(buffer);
	done = 0;
	while (done < size) {
		// pread leaves the descriptor's own position alone. After 60 of 100 bytes, the next call
		// asks for 40 at offset + 60.
		ssize_t count = pread(descriptor, bytes + done, size - done,
			static_cast<off_t>(offset) + static_cast<off_t>(done));
		if (count < 0) {
			if (errno == EINTR)
				continue;
			return StatusFromCurrentErrno(EIO);
		}
		if (count == 0)
			break;
		done += static_cast<size_t>(count);
	}
	return B_OK;
}


status_t
WriteAll(int descriptor, const void* buffer, size_t size, size_t& written)
{
	const char* bytes = static_cast<const char*>(buffer);
	written = 0;
	while (written < size) {
		ssize_t count = write(descriptor, bytes + written, size - written);
		if (count < 0) {
			if (errno == EINTR)
				continue;
			return StatusFromCurrentErrno(EIO);
		}
		// Without this, a write that keeps storing nothing would loop forever.
		if (count == 0)
			return StatusFromErrno(EIO);
		written += static_cast<size_t>(count);
	}
	return B_OK;
}


status_t
WriteAll(int descriptor, const void* buffer, size_t size)
{
	size_t written;
	return WriteAll(descriptor, buffer, size, written);
}


status_t
OpenRegularFile(int directory, const char* name, int& descriptor, struct stat& info)
{
	// O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The type is tested afterwards
	// with fstat on the descriptor, so the answer is about the very file that was opened.
	descriptor = openat(directory, name,
		O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (descriptor < 0)
		return StatusFromCurrentErrno(EIO);
	status_t status = B_OK;
	if (fstat(descriptor, &info) != 0)
		status = StatusFromCurrentErrno(EIO);
	else if (!S_ISREG(info.st_mode))
		status = StatusFromErrno(EINVAL);
	if (status != B_OK) {
		close(descriptor);
		descriptor = -1;
		return status;
	}
	return B_OK;
}


status_t
OpenClosedStandardDescriptors()
{
	for (int standard = 0; standard <= 2; standard++) {
		if (fcntl(standard, F_GETFD) >= 0 || errno != EBADF)
			continue;
		// The lowest free number: every lower standard one is open by now.
		if (open("/dev/null", O_RDWR) < 0)
			return StatusFromCurrentErrno(EIO);
	}
	return B_OK;
}


// ThreadSanitizer knows a descriptor by its number, in one table for all.
#if defined(__SANITIZE_THREAD__)
#define PARCELOR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PARCELOR_THREAD_SANITIZER 1
#endif
#endif

#ifdef PARCELOR_THREAD_SANITIZER
const bool kOwnDescriptorTablesAsked = false;
#else
// The header's extern declaration gives this external linkage; a const at namespace scope would
// otherwise be local to this source file.
const bool kOwnDescriptorTablesAsked = true;
#endif


void
UseOwnDescriptorTable()
{
	// A refusal leaves the shared table, which works as well.
	if (kOwnDescriptorTablesAsked)
		unshare(CLONE_FILES);
}
