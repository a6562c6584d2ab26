// The input file object: what it tells of the input, against stat(2), and
// the status of each refusal, which the driver words.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "input/InputFile.h"
#include "tests/TestSupport.h"


// Opens real paths and "-" through the input object and compares status, kind, identity and access
// mode with what the system reports. The lock test then needs a second process: a forked child
// holds the write lock while the parent tries for a read lock, before and after the child's death.
TEST(InputFileTest, TellsWhatTheInputIs)
{
	TemporaryDirectory directory;
	WriteFile(directory / "mbox", "From a@example.com Sat Mar  9 10:00:00 2002\n");
	ASSERT_EQ(mkdir((directory / "Inbox.mbox").c_str(), 0700), 0);
	struct Case {
		std::string path;
		status_t status;
		bool isDirectory;
		bool isRegularFile;
	};
	// A directory fails to open with EISDIR yet still reports its kind, while a trailing slash on
	// a regular file gives ENOTDIR and no kind at all.
	for (const Case& example : {Case{directory / "mbox", B_OK, false, true},
			 Case{directory / "Inbox.mbox", StatusFromErrno(EISDIR), true, false},
			 Case{directory / "Inbox.mbox/", StatusFromErrno(EISDIR), true, false},
			 Case{directory / "missing", StatusFromErrno(ENOENT), false, false},
			 Case{directory / "mbox/", StatusFromErrno(ENOTDIR), false, false}}) {
		SCOPED_TRACE(example.path);
		InputFile input;
		EXPECT_EQ(input.Open(example.path.c_str()), example.status);
		EXPECT_EQ(input.IsDirectory(), example.isDirectory);
		EXPECT_EQ(input.IsRegularFile(), example.isRegularFile);
		EXPECT_FALSE(input.IsStandardInput());
		struct stat info;
		if (example.status == B_OK && stat(example.path.c_str(), &info) == 0) {
			EXPECT_EQ(input.Identity(), std::make_pair(info.st_dev, info.st_ino));
			EXPECT_EQ(fcntl(input.Descriptor(), F_GETFL) & O_ACCMODE, O_RDONLY);
			EXPECT_EQ(input.LockForReading(0), B_OK);
		}
	}

	InputFile standardInput;
	EXPECT_EQ(standardInput.Open("-"), B_OK);
	EXPECT_TRUE(standardInput.IsStandardInput());
	EXPECT_EQ(standardInput.Descriptor(), STDIN_FILENO);
	standardInput.Close();
	EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1) << "standard input stays open";
}


// Another process's write lock is waited for, then refused with a status
// that tells it from other failures; once it is gone the lock is taken.
TEST(InputFileTest, WaitsForAnotherProgramsLock)
{
	TemporaryDirectory directory;
	WriteFile(directory / "mbox", "text\n");
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	pid_t writer = fork();
	ASSERT_GE(writer, 0);
	// POSIX record locks belong to a process and never conflict within one, so the writer has to
	// be a child.
	if (writer == 0) {
		int descriptor = open((directory / "mbox").c_str(), O_RDWR);
		struct flock lock = {};
		lock.l_type = F_WRLCK;
		lock.l_whence = SEEK_SET;
		if (descriptor < 0 || fcntl(descriptor, F_SETLK, &lock) != 0)
			_exit(1);
		// The byte goes out only once the lock is held, so the parent cannot try too early.
		if (write(ready[1], "x", 1) != 1)
			_exit(1);
		pause();
		_exit(0);
	}
	// With the parent's copy closed, a child that exits early makes the read return 0 instead of
	// blocking forever.
	close(ready[1]);
	char byte;
	ASSERT_EQ(read(ready[0], &byte, 1), 1);
	close(ready[0]);

	InputFile input;
	ASSERT_EQ(input.Open((directory / "mbox").c_str()), B_OK);
	status_t status = input.LockForReading(0);
	EXPECT_TRUE(InputFile::IsHeldLock(status)) << StatusDescription(status);
	EXPECT_FALSE(InputFile::IsHeldLock(StatusFromErrno(EBADF)));
	EXPECT_FALSE(InputFile::IsHeldLock(B_OK));

	kill(writer, SIGKILL);
	int result;
	// The kernel drops the lock as the child exits, so reaping it first makes the next attempt
	// free of a race.
	waitpid(writer, &result, 0);
	EXPECT_EQ(input.LockForReading(0), B_OK);
}
