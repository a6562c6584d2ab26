#include "input/InputFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>


InputFile::~InputFile()
{
	Close();
}


void
InputFile::Close()
{
	if (fDescriptor >= 0 && !fStandardInput)
		close(fDescriptor);
	fDescriptor = -1;
}


status_t
InputFile::Open(const char* path)
{
	fStandardInput = strcmp(path, "-") == 0;
	fDescriptor = fStandardInput ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
	if (fDescriptor < 0)
		return StatusFromCurrentErrno(EIO);
	// The one look at the file: its kind and identity cannot change while
	// it is open. Where the host cannot say, the input is read as a stream.
	fKnown = fstat(fDescriptor, &fInfo) == 0;
	if (IsDirectory())
		return StatusFromErrno(EISDIR);
	return B_OK;
}


static bool
IsPast(const struct timespec& deadline)
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec > deadline.tv_sec
		|| (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}


status_t
InputFile::LockForReading(int waitSeconds)
{
	if (fStandardInput || !IsRegularFile())
		return B_OK;
	return LockFileForReading(fDescriptor, waitSeconds);
}


status_t
LockFileForReading(int descriptor, int waitSeconds)
{
	struct timespec deadline;
	clock_gettime(CLOCK_MONOTONIC, &deadline);
	deadline.tv_sec += waitSeconds;
	for (;;) {
		struct flock lock = {};
		lock.l_type = F_RDLCK;
		lock.l_whence = SEEK_SET;
		lock.l_start = 0;
		lock.l_len = 0;  // to the end, however far the file grows
		if (fcntl(descriptor, F_SETLK, &lock) == 0)
			return B_OK;
		// The host's answer decides between waiting and failing, so it is
		// read as errno before it becomes a status.
		int errorNumber = errno;
		if (errorNumber == EINTR)
			continue;
		status_t status = StatusFromErrno(errorNumber);
		if (!InputFile::IsHeldLock(status) || IsPast(deadline))
			return status;
		struct timespec pause = {0, 50 * 1000 * 1000};
		nanosleep(&pause, nullptr);
	}
}


bool
InputFile::IsHeldLock(status_t status)
{
	return status == StatusFromErrno(EACCES) || status == StatusFromErrno(EAGAIN);
}
