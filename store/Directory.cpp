#include "store/Directory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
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


bool
IsDirectory(const char* path)
{
	struct stat info;
	return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}


status_t
ReadDirectoryEntries(const char* path, std::vector<DirectoryEntry>& entries)
{
	entries.clear();
	DIR* directory = opendir(path);
	if (directory == nullptr)
		return StatusFromCurrentErrno(EIO);
	int descriptor = dirfd(directory);
	status_t status = B_OK;
	while (true) {
		errno = 0;
		dirent* entry = readdir(directory);
		if (entry == nullptr) {
			if (errno != 0)
				status = StatusFromCurrentErrno(EIO);
			break;
		}
		if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
			continue;
		struct stat info;
		bool link = fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
			&& S_ISLNK(info.st_mode);
		EntryKind kind = EntryKind::kOther;
		if (fstatat(descriptor, entry->d_name, &info, 0) == 0) {
			kind = S_ISREG(info.st_mode) ? EntryKind::kRegularFile
				: S_ISDIR(info.st_mode) ? EntryKind::kDirectory : EntryKind::kOther;
		}
		entries.push_back({entry->d_name, kind, link});
	}
	closedir(directory);
	std::sort(entries.begin(), entries.end(),
		[](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
	return status;
}
