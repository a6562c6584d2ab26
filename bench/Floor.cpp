// parcelor_floor: the least work any splitter must do to produce Parcelor's
// output for a mailbox, to measure Parcelor against.
//
//     parcelor_floor MAILBOX PLAN OUTPUT_DIRECTORY [--times-and-dots]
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

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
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


static void
SaveMessage(const std::string& directory, int number, const MessageText& text,
	const PlannedMessage& message)
{
	static char value[kLargestAttribute] = "Planned attribute value";
	char name[64];
	// About as long as Parcelor's "Sender Name - Www Mmm dd hh:mm:ss yyyy".
	snprintf(name, sizeof(name), "/%08d Floor - Mon Jan  1 00:00:00 2001", number);
	std::string path = directory + name;

	int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
		0666);
	if (descriptor < 0)
		Fail("Unable to create", path.c_str());
	size_t written = 0;
	while (written < text.Length()) {
		ssize_t result = write(descriptor, text.Bytes() + written, text.Length() - written);
		if (result <= 0)
			Fail("Unable to write", path.c_str());
		written += static_cast<size_t>(result);
	}
	// Values that differ from file to file, as Parcelor's do: ext4 shares
	// one attribute block among files whose attributes are all equal, and
	// that sharing would make the floor measure something else.
	uint32_t tag = static_cast<uint32_t>(number) * 16;
	for (const PlannedAttribute& attribute : message.attributes) {
		tag++;
		memcpy(value, &tag, sizeof(tag));
		if (fsetxattr(descriptor, attribute.name.c_str(), value, attribute.size, 0) != 0)
			Fail("Unable to write an attribute of", path.c_str());
	}
	if (TimesAndDots) {
		struct timespec times[2] = {{0, UTIME_OMIT}, {978307200 + number, 0}};
		if (futimens(descriptor, times) != 0)
			Fail("Unable to set the time of", path.c_str());
	}
	close(descriptor);
	if (TimesAndDots) {
		putchar('.');
		fflush(stdout);
	}
}


int
main(int argc, char** argv)
{
	TimesAndDots = argc == 5 && strcmp(argv[4], "--times-and-dots") == 0;
	if (argc != 4 && !TimesAndDots) {
		fprintf(stderr, "Usage: parcelor_floor MAILBOX PLAN OUTPUT_DIRECTORY "
			"[--times-and-dots]\n");
		return 2;
	}
	int input = open(argv[1], O_RDONLY | O_CLOEXEC);
	if (input < 0)
		Fail("Unable to open", argv[1]);
	FILE* plan = fopen(argv[2], "r");
	if (plan == nullptr)
		Fail("Unable to open", argv[2]);
	std::string directory = argv[3];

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
				SaveMessage(directory, ++number, text, message);
				text.Clear();
				haveMessage = ReadPlannedMessage(plan, message);
			}
		}
		blockStart = blockEnd;
	}
	fclose(plan);
	close(input);
	return 0;
}
