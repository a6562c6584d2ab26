#pragma once

// InputFile: the mailbox a run reads, open from before anything is made
// until the run ends. It is opened read-only (standard input for "-"),
// looked at once (fstat), refused when it is a directory, and a regular file
// is locked for reading. Nothing here prints: each call returns its status,
// with what the caller needs to word a refusal.

#include <sys/stat.h>
#include <sys/types.h>

#include <utility>

#include "kits/Status.h"

class InputFile {
public:
	InputFile() = default;
	~InputFile();
	InputFile(const InputFile&) = delete;
	InputFile& operator=(const InputFile&) = delete;

	// Opens path, "-" for standard input (which stays open when this goes).
	// Returns B_OK; the status of the failure to open; or that of EISDIR
	// for a directory (IsDirectory() then tells that refusal from a failure
	// to open), which is kept open but never read.
	status_t Open(const char* path);

	// Closes the file (which releases its lock); standard input stays open.
	void Close();

	int Descriptor() const { return fDescriptor; }
	bool IsStandardInput() const { return fStandardInput; }
	bool IsDirectory() const { return fKnown && S_ISDIR(fInfo.st_mode); }
	// A regular file never waits for more input; a pipe or terminal may.
	// False too when the host could not say.
	bool IsRegularFile() const { return fKnown && S_ISREG(fInfo.st_mode); }
	// Its device and inode, both 0 when the host could not say.
	std::pair<dev_t, ino_t> Identity() const
	{
		return fKnown ? std::make_pair(fInfo.st_dev, fInfo.st_ino)
			: std::make_pair(dev_t(0), ino_t(0));
	}

	// Takes a shared lock on the whole file, as mail readers do, so that a
	// mail system that appends under an fcntl lock is not read half-written.
	// Another program's lock is waited for, in short sleeps, up to
	// waitSeconds. Only a regular file opened by its path is locked: a pipe
	// or device has no writer to wait for, and standard input is the
	// caller's. Returns B_OK, or the status of the failure: that of EACCES
	// or EAGAIN (IsHeldLock) when another program held a lock all the
	// while.
	status_t LockForReading(int waitSeconds);

	// Whether a status of LockForReading means another program's lock.
	static bool IsHeldLock(status_t status);

private:
	int fDescriptor = -1;
	bool fStandardInput = false;
	bool fKnown = false;
	struct stat fInfo = {};
};

// The lock of LockForReading on descriptor, an open regular file (a mailbox
// of a mail store).
status_t LockFileForReading(int descriptor, int waitSeconds);
