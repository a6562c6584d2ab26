#include "platform/Directory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


status_t
CheckWritableDirectory(const char* path)
{
	struct stat info;
	if (stat(path, &info) != 0)
		return StatusFromCurrentErrno(EIO);
	if (!S_ISDIR(info.st_mode))
		return StatusFromErrno(ENOTDIR);
	// The effective ids decide, as they do when a file is created; a file
	// system mounted read-only answers EROFS here.
	if (faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) != 0)
		return StatusFromCurrentErrno(EACCES);
	return B_OK;
}
