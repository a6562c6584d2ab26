// The shared file calls, against the host's own answers: what is read and
// written, and the status of each refusal.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kits/FileIO.h"
#include "tests/TestSupport.h"

namespace {

// Checks the shared file calls on real descriptors: regular files, pipes, a FIFO, a symlink and
// /dev/full. Each test gets a fresh fixture, whose directory already holds the six-byte file
// "text" that the read and open cases count on. Failures are compared as the errno value passed
// through StatusFromErrno, and byte counts or descriptors are checked beside the status.
class FileIOTest : public ::testing::Test {
protected:
	void SetUp() override { WriteFile(fDirectory / "text", "abcdef"); }

	TemporaryDirectory fDirectory;
};

}  // namespace


TEST_F(FileIOTest, ReadsFullyUpToTheEnd)
{
	int descriptor = open((fDirectory / "text").c_str(), O_RDONLY);
	ASSERT_GE(descriptor, 0);
	struct Case {
		size_t size;
		int64_t offset;
		std::string read;
	};
	// With six bytes in the file, 10 at 4 yields only "ef". Starting at the end or beyond it is
	// still B_OK, with a count of 0.
	for (const Case& example : {Case{3, 0, "abc"}, Case{3, 2, "cde"}, Case{10, 4, "ef"},
			 Case{4, 6, ""}, Case{4, 100, ""}, Case{0, 0, ""}}) {
		SCOPED_TRACE(std::to_string(example.size) + " at " + std::to_string(example.offset));
		char buffer[16] = {};
		size_t done = 99;
		EXPECT_EQ(ReadFully(descriptor, buffer, example.size, example.offset, done), B_OK);
		EXPECT_EQ(std::string(buffer, done), example.read);
	}
	close(descriptor);

	// A pipe cannot be read at an offset; a closed descriptor not at all.
	int ends[2];
	ASSERT_EQ(pipe(ends), 0);
	char buffer[4];
	// Starts nonzero so that the 0 expected after the failure must come from the call.
	size_t done = 99;
	EXPECT_EQ(ReadFully(ends[0], buffer, sizeof(buffer), 0, done), StatusFromErrno(ESPIPE));
	EXPECT_EQ(done, 0u);
	close(ends[0]);
	close(ends[1]);
	// Nothing has been opened since the close, so the number still names no descriptor.
	EXPECT_EQ(ReadFully(ends[0], buffer, sizeof(buffer), 0, done), StatusFromErrno(EBADF));
}


TEST_F(FileIOTest, ReadsWhatAPipeHoldsWithoutWaitingForMore)
{
	int ends[2];
	ASSERT_EQ(pipe(ends), 0);
	ASSERT_EQ(write(ends[1], "abc", 3), 3);
	char buffer[100];
	// The write end is still open here, so a call that insisted on 100 bytes would block forever.
	EXPECT_EQ(ReadSome(ends[0], buffer, sizeof(buffer)), 3);
	EXPECT_EQ(std::string(buffer, 3), "abc");
	close(ends[1]);
	// With the pipe drained and its last writer closed, 0 means end of file.
	EXPECT_EQ(ReadSome(ends[0], buffer, sizeof(buffer)), 0);
	close(ends[0]);
	EXPECT_EQ(ReadSome(ends[0], buffer, sizeof(buffer)), StatusFromErrno(EBADF));
}


TEST_F(FileIOTest, WritesAllOrSaysWhyNot)
{
	std::string text(300 * 1024, 'x');
	int descriptor = open((fDirectory / "written").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
	ASSERT_GE(descriptor, 0);
	size_t written = 0;
	EXPECT_EQ(WriteAll(descriptor, text.data(), text.size(), written), B_OK);
	EXPECT_EQ(written, text.size());
	// Continues at the file position the first call left, so "end" lands after the 307200 bytes.
	EXPECT_EQ(WriteAll(descriptor, "end", 3), B_OK);
	close(descriptor);
	EXPECT_EQ(ReadFile(fDirectory / "written"), text + "end");

	int full = open("/dev/full", O_WRONLY);
	if (full >= 0) {
		EXPECT_EQ(WriteAll(full, "abc", 3, written), StatusFromErrno(ENOSPC));
		EXPECT_EQ(written, 0u);
		// open takes the lowest free number, so this may be the one descriptor had. It must be
		// released before the EBADF check below.
		close(full);
	}
	EXPECT_EQ(WriteAll(descriptor, "abc", 3, written), StatusFromErrno(EBADF));
	EXPECT_EQ(written, 0u);
}


TEST_F(FileIOTest, OpensOnlyARegularFile)
{
	std::filesystem::create_directory(fDirectory / "directory");
	// The target is a regular file, so ELOOP shows that the link itself is refused, not what it
	// points to.
	std::filesystem::create_symlink("text", fDirectory / "link");
	// No writer ever opens the FIFO, so a plain blocking open for reading would hang the test.
	ASSERT_EQ(mkfifo((fDirectory / "fifo").c_str(), 0600), 0);
	int directory = open(fDirectory.Path().c_str(), O_PATH | O_DIRECTORY);
	ASSERT_GE(directory, 0);
	struct Case {
		const char* name;
		status_t status;
	};
	for (const Case& example : {Case{"text", B_OK}, Case{"directory", StatusFromErrno(EINVAL)},
			 Case{"fifo", StatusFromErrno(EINVAL)}, Case{"link", StatusFromErrno(ELOOP)},
			 Case{"missing", StatusFromErrno(ENOENT)}}) {
		SCOPED_TRACE(example.name);
		int descriptor = 99;
		struct stat info = {};
		EXPECT_EQ(OpenRegularFile(directory, example.name, descriptor, info), example.status);
		if (example.status == B_OK) {
			EXPECT_GE(descriptor, 0);
			EXPECT_EQ(info.st_size, 6);
			EXPECT_EQ(fcntl(descriptor, F_GETFL) & O_ACCMODE, O_RDONLY);
			close(descriptor);
		} else
			EXPECT_EQ(descriptor, -1);
	}
	close(directory);
}
