#include "platform/ExistingFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static const size_t kBlockSize = 64 * 1024;


static bool
IsRegularOfSize(const struct stat& info, size_t size)
{
	return S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) == size;
}


// Reads the open file to its end and compares it with bytes.
static bool
ContentIs(int descriptor, const char* bytes, size_t size)
{
	char block[kBlockSize];
	size_t compared = 0;
	for (;;) {
		ssize_t count = read(descriptor, block, sizeof(block));
		if (count < 0 && errno == EINTR)
			continue;
		if (count < 0)
			return false;
		if (count == 0)
			return compared == size;
		size_t length = static_cast<size_t>(count);
		if (length > size - compared || memcmp(block, bytes + compared, length) != 0)
			return false;
		compared += length;
	}
}


bool
FileHoldsExactly(const char* path, const char* bytes, size_t size)
{
	// Anything but a regular file of that size is told apart without being
	// opened: opening a device can have effects of its own.
	struct stat info;
	if (lstat(path, &info) != 0 || !IsRegularOfSize(info, size))
		return false;
	int descriptor = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	if (descriptor < 0)
		return false;
	// The entry may have been replaced since lstat; the open file decides.
	bool same = fstat(descriptor, &info) == 0 && IsRegularOfSize(info, size)
		&& ContentIs(descriptor, bytes, size);
	close(descriptor);
	return same;
}
