// The source that reads ahead on a thread of its own: the caller gets the
// same bytes and the same end or failure, right after them, however it
// asks for them; the thread reads into a bounded number of blocks; a read
// that waits on a pipe ends when the source goes, and the wait handler
// runs on the caller's thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "input/DescriptorSource.h"
#include "input/ReadAheadSource.h"
#include "kits/Status.h"

namespace {

// Gives its pieces, one a Read (cut to the capacity), then its result.
class ScriptedSource : public ByteSource {
public:
	ScriptedSource(std::vector<std::string> pieces, int64_t last)
		:
		fPieces(std::move(pieces)),
		fLast(last)
	{
	}

	int64_t Read(char* buffer, size_t capacity) override
	{
		if (fNext == fPieces.size())
			return fLast;
		std::string& piece = fPieces[fNext];
		size_t count = std::min(capacity, piece.size());
		memcpy(buffer, piece.data(), count);
		piece.erase(0, count);
		if (piece.empty())
			fNext++;
		return static_cast<int64_t>(count);
	}

private:
	std::vector<std::string> fPieces;
	size_t fNext = 0;
	int64_t fLast;
};


// Endless bytes, counting its reads.
class CountingSource : public ByteSource {
public:
	int64_t Read(char* buffer, size_t capacity) override
	{
		fReads++;
		memset(buffer, 'x', capacity);
		return static_cast<int64_t>(capacity);
	}

	// Read on the thread; looked at once it is idle.
	int fReads = 0;
};


// Reads source to its end or failure, capacity bytes at a time.
std::string
ReadAll(ByteSource& source, size_t capacity, int64_t& last)
{
	std::string bytes;
	std::vector<char> buffer(capacity);
	for (;;) {
		int64_t count = source.Read(buffer.data(), capacity);
		if (count <= 0) {
			last = count;
			return bytes;
		}
		EXPECT_LE(static_cast<size_t>(count), capacity);
		bytes.append(buffer.data(), static_cast<size_t>(count));
	}
}

}  // namespace


TEST(ReadAheadSourceTest, TheBytesAndTheEndOrFailureComeInTheSourcesOrder)
{
	const std::vector<std::string> pieces = {"From a@b Mon Jan  1 00:00:00 2024\n", "x",
		std::string(70, 'y'), "Subject: z\n\nbody\n"};
	std::string expected;
	for (const std::string& piece : pieces)
		expected += piece;
	const int64_t results[] = {0, StatusFromErrno(EIO), StatusFromErrno(EBADMSG)};
	struct {
		size_t blockSize;
		size_t blockCount;
		size_t capacity;
	} shapes[] = {
		{ReadAheadSource::kBlockSize, ReadAheadSource::kBlockCount, 256 * 1024},
		{5, 2, 1},
		{5, 2, 3},
		{16, 3, 7},
		{1, 1, 100},
	};
	for (int64_t result : results) {
		for (const auto& shape : shapes) {
			SCOPED_TRACE(testing::Message() << "result " << result << ", blocks of "
				<< shape.blockSize << " x " << shape.blockCount << ", reads of "
				<< shape.capacity);
			ScriptedSource source(pieces, result);
			ReadAheadSource ahead(source, shape.blockSize, shape.blockCount);
			int64_t last = 1;
			EXPECT_EQ(ReadAll(ahead, shape.capacity, last), expected);
			EXPECT_EQ(last, result);
			// And again on a later read.
			char byte;
			EXPECT_EQ(ahead.Read(&byte, 1), result);
		}
	}
	// Nothing before the end or the failure.
	ScriptedSource empty({}, StatusFromErrno(EIO));
	ReadAheadSource ahead(empty);
	char byte;
	EXPECT_EQ(ahead.Read(&byte, 1), StatusFromErrno(EIO));
}


// A caller that stops taking bytes (an ordering thread held up by a slow
// file system) holds the thread after it has filled every block: the
// source is read once a block, and once more for each block taken whole.
TEST(ReadAheadSourceTest, AStalledCallerHoldsTheThreadAtItsBlocks)
{
	const size_t kBlockSize = 16;
	const size_t kBlocks = 3;
	CountingSource source;
	ReadAheadSource ahead(source, kBlockSize, kBlocks);
	char buffer[kBlockSize];
	size_t taken = 0;
	// Parts of a block, whole blocks, and a part that crosses into the next.
	for (size_t capacity : {size_t{1}, size_t{15}, size_t{16}, size_t{16}, size_t{5}, size_t{11},
			size_t{16}}) {
		ASSERT_EQ(ahead.Read(buffer, capacity), static_cast<int64_t>(capacity));
		taken += capacity;
		ahead.WaitUntilIdle();
		EXPECT_EQ(source.fReads, static_cast<int>(kBlocks + taken / kBlockSize))
			<< taken << " bytes taken";
	}
	// The destructor stops a thread that waits for room.
}


// A pipe whose writer pauses: the thread's read waits; the caller, with
// nothing read ahead, runs the wait handler on its own thread (here it
// writes what the read then gets), once for the pause; and the source goes
// while its read waits again, without the writer closing the pipe.
TEST(ReadAheadSourceTest, APauseOfAPipeRunsTheHandlerAndEndsWhenTheSourceGoes)
{
	int ends[2];
	ASSERT_EQ(pipe(ends), 0);
	{
		DescriptorSource file(ends[0]);
		ASSERT_EQ(file.AllowCancel(), B_OK);
		ReadAheadSource ahead(file, 64, 2);
		ahead.SetCanceller([&file] { file.Cancel(); });
		file.SetWaitHandler([&ahead] { ahead.InputWaits(); });
		int handled = 0;
		std::thread::id caller = std::this_thread::get_id();
		ahead.SetWaitHandler([&] {
			EXPECT_EQ(std::this_thread::get_id(), caller);
			if (handled++ == 0) {
				EXPECT_EQ(write(ends[1], "more", 4), 4);
			}
		});
		char buffer[64];
		ASSERT_EQ(ahead.Read(buffer, sizeof(buffer)), 4);
		EXPECT_EQ(std::string(buffer, 4), "more");
		EXPECT_EQ(handled, 1);
		// The thread now waits on the empty pipe again; the source goes.
	}
	close(ends[0]);
	close(ends[1]);
}
