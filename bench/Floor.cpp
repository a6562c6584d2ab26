// parcelor_floor: the least work any splitter must do to produce Parcelor's
// output for a mailbox, to measure Parcelor against.
//
//     parcelor_floor MAILBOX PLAN OUTPUT_DIRECTORY [--times-and-dots] [--jobs N]
//         [--presplit]
//
// It reads the mailbox once, front to back, in blocks of the size Parcelor
// reads, and finds every line end. The plan (written with the mailbox by
// generate-mailboxes.py) says where each message lies and which attributes
// Parcelor gives it, so the floor parses no separator, header or date. Per
// message it builds the text with CR LF line ends, trailing blank lines
// removed and one final CR LF (the same bytes Parcelor writes for the
// generated mailboxes), creates the file exclusively, writes the text with
// one write, writes each attribute of the plan with a value of the planned
// size (different in every file), and closes the file. It prints nothing
// per message: the dots are part of what is measured in Parcelor. With --times-and-dots it also makes
// the two system calls per message that Parcelor adds to that minimum: it
// sets the modification time and writes and flushes one dot to standard
// output, so that their cost can be measured apart.
//
// With --jobs N it is the floor of a parallel splitter that names only
// complete files: the reading thread hands each message to one of N writer
// threads (or, for N = 1, makes it itself), which makes it as an unnamed
// file (O_TMPFILE), writes the text and the attributes (and the time), and
// the reading thread links the finished files to their names in input order
// (linkat with AT_EMPTY_PATH), closing each and writing its dot there. At
// most 64 messages, and 8 MB of text beyond the first waiting one, are in
// flight.
//
// With --presplit (and --jobs) it first reads the whole mailbox and builds
// every message's text in memory, and only then starts the writers and
// hands the messages over: what that saving takes, the calls of the files
// with nothing else on the reading thread's way, goes to standard error
// ("saving: SECONDS s").

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

static const size_t kBlockSize = 256 * 1024;
static const size_t kLargestAttribute = 64 * 1024;

struct PlannedAttribute {
	std::string name;
	size_t size;
};

struct PlannedMessage {
	long long start = 0;
	long long end = 0;
	std::vector<PlannedAttribute> attributes;
};


[[noreturn]] static void
Fail(const char* what, const char* path)
{
	fprintf(stderr, "parcelor_floor: %s \"%s\": %s\n", what, path, strerror(errno));
	exit(1);
}


// Reads the next plan line: "OFFSET LENGTH NAME#TYPE=SIZE ...".
static bool
ReadPlannedMessage(FILE* plan, PlannedMessage& message)
{
	static char* line = nullptr;
	static size_t capacity = 0;
	if (getline(&line, &capacity, plan) < 0)
		return false;
	char* cursor = line;
	message.start = strtoll(cursor, &cursor, 10);
	message.end = message.start + strtoll(cursor, &cursor, 10);
	message.attributes.clear();
	for (char* token = strtok(cursor, " \n"); token != nullptr;
		 token = strtok(nullptr, " \n")) {
		char* equals = strrchr(token, '=');
		if (equals == nullptr)
			continue;
		*equals = '\0';
		size_t size = strtoull(equals + 1, nullptr, 10);
		message.attributes.push_back(
			{std::string("user.haiku.") + token, size < kLargestAttribute ? size : kLargestAttribute});
	}
	return true;
}


// The text of the message being built; kept between messages so that its
// memory is reused.
class MessageText {
public:
	MessageText() = default;
	MessageText(const MessageText&) = delete;
	MessageText& operator=(const MessageText&) = delete;
	~MessageText() { free(fBytes); }

	void Clear() { fLength = 0; }
	const char* Bytes() const { return fBytes; }
	size_t Length() const { return fLength; }

	void Append(const char* bytes, size_t length)
	{
		if (fLength + length > fCapacity) {
			fCapacity = (fLength + length) * 3 / 2 + 4096;
			fBytes = static_cast<char*>(realloc(fBytes, fCapacity));
			if (fBytes == nullptr) {
				errno = ENOMEM;
				Fail("Out of memory for", "message");
			}
		}
		memcpy(fBytes + fLength, bytes, length);
		fLength += length;
	}

	// Ends a line: a CR before its LF goes, CR LF follows.
	void EndLine()
	{
		if (fLength > 0 && fBytes[fLength - 1] == '\r')
			fLength--;
		Append("\r\n", 2);
	}

	// Trailing blank lines go; exactly one CR LF ends the text.
	void NormaliseEnd()
	{
		while (fLength > 0 && (fBytes[fLength - 1] == '\r' || fBytes[fLength - 1] == '\n'))
			fLength--;
		Append("\r\n", 2);
	}

private:
	char* fBytes = nullptr;
	size_t fLength = 0;
	size_t fCapacity = 0;
};


static bool TimesAndDots = false;


// About as long as Parcelor's "Sender Name - Www Mmm dd hh:mm:ss yyyy".
static std::string
FileName(int number)
{
	char name[64];
	snprintf(name, sizeof(name), "%08d Floor - Mon Jan  1 00:00:00 2001", number);
	return name;
}


static void
PrintDot()
{
	if (TimesAndDots) {
		putchar('.');
		fflush(stdout);
	}
}


// Writes the text, the planned attributes and (with --times-and-dots) the
// time into the open file descriptor; what names the file in reports.
static void
FillFile(int descriptor, const char* what, int number, const char* bytes, size_t length,
	const std::vector<PlannedAttribute>& attributes)
{
	size_t written = 0;
	while (written < length) {
		ssize_t result = write(descriptor, bytes + written, length - written);
		if (result <= 0)
			Fail("Unable to write", what);
		written += static_cast<size_t>(result);
	}
	// Values that differ from file to file, as Parcelor's do: ext4 shares
	// one attribute block among files whose attributes are all equal, and
	// that sharing would make the floor measure something else.
	static thread_local char value[kLargestAttribute] = "Planned attribute value";
	uint32_t tag = static_cast<uint32_t>(number) * 16;
	for (const PlannedAttribute& attribute : attributes) {
		tag++;
		memcpy(value, &tag, sizeof(tag));
		if (fsetxattr(descriptor, attribute.name.c_str(), value, attribute.size, 0) != 0)
			Fail("Unable to write an attribute of", what);
	}
	if (TimesAndDots) {
		struct timespec times[2] = {{0, UTIME_OMIT}, {978307200 + number, 0}};
		if (futimens(descriptor, times) != 0)
			Fail("Unable to set the time of", what);
	}
}


static void
SaveMessage(const std::string& directory, int number, const MessageText& text,
	const PlannedMessage& message)
{
	std::string path = directory + "/" + FileName(number);
	int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
		0666);
	if (descriptor < 0)
		Fail("Unable to create", path.c_str());
	FillFile(descriptor, path.c_str(), number, text.Bytes(), text.Length(),
		message.attributes);
	close(descriptor);
	PrintDot();
}


// The parallel floor: writer threads make unnamed files, the reading thread
// names them in order.
class ParallelFloor {
public:
	ParallelFloor(const std::string& directory, int jobs);
	~ParallelFloor();

	// Hands a message on; may first wait for room and name finished files.
	void Save(int number, const MessageText& text, const PlannedMessage& message);
	// Names every file still in flight.
	void Finish();

private:
	struct Message {
		int number;
		std::vector<char> text;
		std::vector<PlannedAttribute> attributes;
		int descriptor = -1;
		bool done = false;
	};

	void Make(Message& message);
	void Work();
	void NameOldest();

	static const size_t kMostMessages = 64;
	static const size_t kMostWaitingBytes = 8 << 20;

	std::string fDirectory;
	int fDirectoryDescriptor;
	std::mutex fLock;
	std::condition_variable fWork;
	std::condition_variable fDone;
	std::deque<Message> fInFlight;  // in input order
	size_t fNextToTake = 0;  // index in fInFlight of the first message not taken
	size_t fWaitingBytes = 0;
	bool fStopping = false;
	std::vector<std::thread> fThreads;
};


ParallelFloor::ParallelFloor(const std::string& directory, int jobs)
	:
	fDirectory(directory),
	fDirectoryDescriptor(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
	if (fDirectoryDescriptor < 0)
		Fail("Unable to open", directory.c_str());
	for (int i = 0; jobs > 1 && i < jobs; i++)
		fThreads.emplace_back(&ParallelFloor::Work, this);
}


ParallelFloor::~ParallelFloor()
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fStopping = true;
	}
	fWork.notify_all();
	for (std::thread& thread : fThreads)
		thread.join();
	close(fDirectoryDescriptor);
}


void
ParallelFloor::Make(Message& message)
{
	message.descriptor = openat(fDirectoryDescriptor, ".", O_TMPFILE | O_RDWR | O_CLOEXEC,
		0666);
	if (message.descriptor < 0)
		Fail("Unable to make an unnamed file in", fDirectory.c_str());
	FillFile(message.descriptor, "an unnamed file", message.number, message.text.data(),
		message.text.size(), message.attributes);
	std::vector<char>().swap(message.text);
}


void
ParallelFloor::Work()
{
	std::unique_lock<std::mutex> lock(fLock);
	for (;;) {
		fWork.wait(lock, [this] { return fStopping || fNextToTake < fInFlight.size(); });
		if (fNextToTake >= fInFlight.size())
			return;
		// A deque keeps references to its elements; the message is not
		// named, and so not removed, before it is done.
		Message& message = fInFlight[fNextToTake++];
		size_t bytes = message.text.size();
		lock.unlock();
		Make(message);
		lock.lock();
		fWaitingBytes -= bytes;
		message.done = true;
		// fNextToTake counts from the front, which NameOldest moves.
		fDone.notify_all();
	}
}


void
ParallelFloor::NameOldest()
{
	std::unique_lock<std::mutex> lock(fLock);
	fDone.wait(lock, [this] { return fInFlight.front().done; });
	Message message = std::move(fInFlight.front());
	fInFlight.pop_front();
	fNextToTake--;
	lock.unlock();
	std::string name = FileName(message.number);
	if (linkat(message.descriptor, "", fDirectoryDescriptor, name.c_str(), AT_EMPTY_PATH) != 0)
		Fail("Unable to link", (fDirectory + "/" + name).c_str());
	close(message.descriptor);
	PrintDot();
}


void
ParallelFloor::Save(int number, const MessageText& text, const PlannedMessage& planned)
{
	Message message{number, std::vector<char>(text.Bytes(), text.Bytes() + text.Length()),
		planned.attributes};
	if (fThreads.empty()) {
		Make(message);
		message.done = true;
		fInFlight.push_back(std::move(message));
		NameOldest();
		return;
	}
	for (;;) {
		std::unique_lock<std::mutex> lock(fLock);
		bool full = fInFlight.size() >= kMostMessages
			|| (fWaitingBytes > 0 && fWaitingBytes + message.text.size() > kMostWaitingBytes);
		bool oldestDone = !fInFlight.empty() && fInFlight.front().done;
		if (!full && !oldestDone)
			break;
		lock.unlock();
		NameOldest();
	}
	std::lock_guard<std::mutex> lock(fLock);
	fWaitingBytes += message.text.size();
	fInFlight.push_back(std::move(message));
	fWork.notify_one();
}


void
ParallelFloor::Finish()
{
	for (;;) {
		{
			std::lock_guard<std::mutex> lock(fLock);
			if (fInFlight.empty())
				return;
		}
		NameOldest();
	}
}


int
main(int argc, char** argv)
{
	int jobs = 0;
	bool presplit = false;
	bool usable = argc >= 4;
	for (int i = 4; usable && i < argc; i++) {
		if (strcmp(argv[i], "--times-and-dots") == 0)
			TimesAndDots = true;
		else if (strcmp(argv[i], "--jobs") == 0 && i + 1 < argc)
			jobs = atoi(argv[++i]);
		else if (strcmp(argv[i], "--presplit") == 0)
			presplit = true;
		else
			usable = false;
	}
	if (!usable || jobs < 0 || (presplit && jobs == 0)) {
		fprintf(stderr, "Usage: parcelor_floor MAILBOX PLAN OUTPUT_DIRECTORY "
			"[--times-and-dots] [--jobs N] [--presplit]\n");
		return 2;
	}
	int input = open(argv[1], O_RDONLY | O_CLOEXEC);
	if (input < 0)
		Fail("Unable to open", argv[1]);
	FILE* plan = fopen(argv[2], "r");
	if (plan == nullptr)
		Fail("Unable to open", argv[2]);
	std::string directory = argv[3];

	std::unique_ptr<ParallelFloor> parallel;
	if (jobs > 0 && !presplit)
		parallel = std::make_unique<ParallelFloor>(directory, jobs);
	// With --presplit: every message's text and plan, in input order.
	std::vector<std::pair<std::vector<char>, PlannedMessage>> split;
	std::vector<char> block(kBlockSize);
	MessageText text;
	PlannedMessage message;
	bool haveMessage = ReadPlannedMessage(plan, message);
	int number = 0;
	long long blockStart = 0;
	for (;;) {
		ssize_t count = read(input, block.data(), block.size());
		if (count < 0 && errno == EINTR)
			continue;
		if (count < 0)
			Fail("Unable to read", argv[1]);
		if (count == 0)
			break;
		long long blockEnd = blockStart + count;
		long long position = blockStart;
		while (haveMessage && position < blockEnd) {
			if (position < message.start) {
				position = message.start < blockEnd ? message.start : blockEnd;
				continue;
			}
			long long stop = message.end < blockEnd ? message.end : blockEnd;
			const char* cursor = block.data() + (position - blockStart);
			const char* limit = block.data() + (stop - blockStart);
			while (cursor < limit) {
				const char* newline = static_cast<const char*>(
					memchr(cursor, '\n', static_cast<size_t>(limit - cursor)));
				const char* lineEnd = newline != nullptr ? newline : limit;
				text.Append(cursor, static_cast<size_t>(lineEnd - cursor));
				if (newline != nullptr)
					text.EndLine();
				cursor = newline != nullptr ? newline + 1 : limit;
			}
			position = stop;
			if (position == message.end) {
				text.NormaliseEnd();
				if (presplit)
					split.emplace_back(std::vector<char>(text.Bytes(), text.Bytes() + text.Length()),
						message);
				else if (parallel != nullptr)
					parallel->Save(++number, text, message);
				else
					SaveMessage(directory, ++number, text, message);
				text.Clear();
				haveMessage = ReadPlannedMessage(plan, message);
			}
		}
		blockStart = blockEnd;
	}
	if (presplit) {
		struct timespec start;
		clock_gettime(CLOCK_MONOTONIC, &start);
		parallel = std::make_unique<ParallelFloor>(directory, jobs);
		for (const auto& [bytes, planned] : split) {
			text.Clear();
			text.Append(bytes.data(), bytes.size());
			parallel->Save(++number, text, planned);
		}
		parallel->Finish();
		struct timespec end;
		clock_gettime(CLOCK_MONOTONIC, &end);
		fprintf(stderr, "saving: %.3f s\n", static_cast<double>(end.tv_sec - start.tv_sec)
			+ static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9);
	} else if (parallel != nullptr) {
		parallel->Finish();
	}
	fclose(plan);
	close(input);
	return 0;
}
