// The queue between the reading thread and the naming thread: every event
// comes out once, in order, with its bytes, however the text is cut into
// blocks; a reader whose events are not taken stops at a few blocks;
// stopping releases a reader that waits for room; and a thread between two
// queues forwards every block and passes a stop on. These tests also run
// in the ThreadSanitizer build.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/MessageEventQueue.h"

namespace {

using Kind = MessageEventQueue::Kind;
using namespace std::chrono_literals;

// One event as the naming thread sees it.
struct Seen {
	Kind kind;
	MessageStart start = MessageStart::kSeparator;
	char lineEnd = '\n';
	std::string bytes;

	bool operator==(const Seen&) const = default;
};

// Takes every block until the last one, joining text events that follow
// each other (a text may be cut anywhere), and returns the last status.
std::vector<Seen>
TakeAll(MessageEventQueue& queue, status_t& status)
{
	std::vector<Seen> seen;
	for (;;) {
		std::unique_ptr<MessageEventQueue::Block> block = queue.Take();
		if (block == nullptr) {
			ADD_FAILURE() << "the queue stopped before its last block";
			return seen;
		}
		EXPECT_LE(block->bytes.Length(), 2 * MessageEventQueue::kBlockBytes);
		for (const MessageEventQueue::Event& event : block->events) {
			std::string bytes(block->bytes.String() + event.offset, event.length);
			if (event.kind == Kind::kText && !seen.empty() && seen.back().kind == Kind::kText)
				seen.back().bytes += bytes;
			else
				seen.push_back({event.kind, event.start, event.lineEnd, bytes});
		}
		if (block->last) {
			status = block->status;
			return seen;
		}
		queue.Recycle(std::move(block));
	}
}


TEST(MessageEventQueueTest, EveryEventComesOutInOrderWithItsBytes)
{
	// Texts around the block size, many small messages, notes between.
	std::mt19937 random(29);
	std::vector<Seen> sent;
	for (int message = 0; message < 3000; message++) {
		MessageStart start = message == 0 ? MessageStart::kTextBeforeSeparator
			: MessageStart::kSeparator;
		char lineEnd = message % 7 == 0 ? '\r' : '\n';
		sent.push_back({Kind::kBegin, start, lineEnd, ""});
		size_t lengths[] = {1, 80, 3000, static_cast<size_t>(MessageEventQueue::kBlockBytes) - 1,
			static_cast<size_t>(MessageEventQueue::kBlockBytes) + 1, 300000};
		size_t length = lengths[random() % (message % 50 == 0 ? 6 : 3)];
		std::string text(length, '\0');
		for (char& byte : text)
			byte = static_cast<char>(random());
		sent.push_back({Kind::kText, MessageStart::kSeparator, '\n', text});
		if (message % 11 == 0) {
			sent.push_back({Kind::kMessageNote, MessageStart::kSeparator, '\n',
				"False alarm " + std::to_string(message) + "\n"});
		}
		if (message % 500 == 0)
			sent.push_back({Kind::kPrint, MessageStart::kSeparator, '\n', "Working"});
		sent.push_back({Kind::kEnd, MessageStart::kSeparator, '\n', ""});
	}

	MessageEventQueue queue;
	std::thread reading([&] {
		std::mt19937 cuts(7);
		for (const Seen& event : sent) {
			bool going = true;
			switch (event.kind) {
				case Kind::kBegin:
					going = queue.AddBegin(event.start, event.lineEnd);
					break;
				case Kind::kText:
				{
					// In pieces of any size, as a line reader hands them out.
					size_t at = 0;
					while (going && at < event.bytes.size()) {
						size_t piece = std::min(event.bytes.size() - at,
							static_cast<size_t>(1 + cuts() % 100000));
						going = queue.AddText(event.bytes.data() + at, piece);
						at += piece;
					}
					break;
				}
				case Kind::kEnd:
					going = queue.AddEnd();
					break;
				default:
					going = queue.AddNote(event.kind, BString(event.bytes.data(),
						static_cast<int64_t>(event.bytes.size())));
					break;
			}
			ASSERT_TRUE(going);
		}
		queue.Finish(-5);
	});
	status_t status = 0;
	std::vector<Seen> seen = TakeAll(queue, status);
	reading.join();
	EXPECT_EQ(status, -5);
	ASSERT_EQ(seen.size(), sent.size());
	for (size_t i = 0; i < sent.size(); i++)
		ASSERT_EQ(seen[i], sent[i]) << "event " << i;
}


TEST(MessageEventQueueTest, AReaderWhoseEventsAreNotTakenStopsAtAFewBlocks)
{
	MessageEventQueue queue;
	std::atomic<int64_t> added{0};
	std::atomic<bool> done{false};
	std::thread reading([&] {
		std::string line(100, 'x');
		line += '\n';
		for (int i = 0; i < 200000; i++) {
			if (!queue.AddBegin(MessageStart::kSeparator, '\n')
				|| !queue.AddText(line.data(), line.size()) || !queue.AddEnd()) {
				break;
			}
			added += static_cast<int64_t>(line.size());
		}
		done = true;
	});
	// Until the reader waits for room (a fault shows as a failure, not a hang).
	auto deadline = std::chrono::steady_clock::now() + 20s;
	while (queue.ReaderWaits() == 0 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(1ms);
	ASSERT_GT(queue.ReaderWaits(), 0);
	EXPECT_FALSE(done);
	// What waits: the queued blocks, and the one being filled.
	int64_t bound = static_cast<int64_t>(MessageEventQueue::kQueuedBlocks + 1)
		* MessageEventQueue::kBlockBytes;
	EXPECT_LE(queue.QueuedBytes(), bound);
	EXPECT_LE(added.load(), bound);
	EXPECT_LT(added.load(), int64_t(200000) * 101);

	// Stopping releases the waiting reader, and no block comes out after.
	queue.Stop();
	reading.join();
	EXPECT_TRUE(done);
	EXPECT_EQ(queue.Take(), nullptr);
}


TEST(MessageEventQueueTest, ATakerWaitsForTheReaderAndStoppingReleasesIt)
{
	MessageEventQueue queue;
	std::unique_ptr<MessageEventQueue::Block> taken;
	std::thread naming([&] { taken = queue.Take(); });
	std::this_thread::sleep_for(20ms);
	queue.Stop();
	naming.join();
	EXPECT_EQ(taken, nullptr);
	EXPECT_FALSE(queue.AddBegin(MessageStart::kSeparator, '\n'));
	EXPECT_FALSE(queue.AddEnd());
}


// A thread between two queues (the check of --update) forwards each block
// as it is, its marks on the end events and the last block's status kept;
// the naming thread's stop reaches the reader through it.
TEST(MessageEventQueueTest, AThreadBetweenTwoQueuesForwardsEveryBlockAndPassesAStopOn)
{
	const int kMessages = 5000;
	MessageEventQueue read;
	MessageEventQueue checked;
	std::thread reading([&] {
		for (int i = 0; i < kMessages; i++) {
			std::string text = "message " + std::to_string(i) + "\n";
			ASSERT_TRUE(read.AddBegin(MessageStart::kSeparator, '\n'));
			ASSERT_TRUE(read.AddText(text.data(), text.size()));
			ASSERT_TRUE(read.AddEnd());
		}
		read.Finish(-7);
	});
	// Marks the end of every third message, as the check does.
	auto forward = [](MessageEventQueue& from, MessageEventQueue& to) {
		int ends = 0;
		to.ForwardFrom(from, [&ends](MessageEventQueue::Block& block) {
			for (MessageEventQueue::Event& event : block.events) {
				if (event.kind == Kind::kEnd)
					event.held = ends++ % 3 == 0;
			}
		});
	};
	std::thread checking(forward, std::ref(read), std::ref(checked));
	std::vector<std::string> texts;
	std::vector<bool> held;
	status_t status = 0;
	for (bool last = false; !last;) {
		std::unique_ptr<MessageEventQueue::Block> block = checked.Take();
		ASSERT_NE(block, nullptr);
		for (const MessageEventQueue::Event& event : block->events) {
			if (event.kind == Kind::kText)
				texts.emplace_back(block->bytes.String() + event.offset, event.length);
			else if (event.kind == Kind::kEnd)
				held.push_back(event.held);
		}
		last = block->last;
		status = block->status;
		checked.Recycle(std::move(block));
	}
	checking.join();
	reading.join();
	EXPECT_EQ(status, -7);
	ASSERT_EQ(texts.size(), static_cast<size_t>(kMessages));
	ASSERT_EQ(held.size(), static_cast<size_t>(kMessages));
	for (int i = 0; i < kMessages; i++) {
		EXPECT_EQ(texts[i], "message " + std::to_string(i) + "\n");
		EXPECT_EQ(held[i], i % 3 == 0) << i;
	}

	// A reader that never ends: the naming thread takes a few blocks and
	// stops; the thread between stops the reader's queue.
	MessageEventQueue endless;
	MessageEventQueue toNaming;
	std::atomic<bool> readerEnded{false};
	std::thread endlessReading([&] {
		std::string line(200, 'y');
		while (endless.AddBegin(MessageStart::kSeparator, '\n')
			&& endless.AddText(line.data(), line.size()) && endless.AddEnd()) {
		}
		readerEnded = true;
	});
	std::thread between(forward, std::ref(endless), std::ref(toNaming));
	for (int i = 0; i < 3; i++) {
		std::unique_ptr<MessageEventQueue::Block> block = toNaming.Take();
		ASSERT_NE(block, nullptr);
		toNaming.Recycle(std::move(block));
	}
	toNaming.Stop();
	between.join();
	endlessReading.join();
	EXPECT_TRUE(readerEnded);
	EXPECT_EQ(toNaming.Take(), nullptr);
}

}  // namespace
