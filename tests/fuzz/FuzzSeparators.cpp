// Feeds one line to both separator tests and to the lenient envelope test. The line sits in a buffer of its
// exact size, so that a read past its terminator is an AddressSanitizer
// report. Beyond not crashing, a test must leave the line unchanged, a
// line that passes must start with its keyword, the lenient test of a
// run must take every line the strict one takes, and the sender and date
// read from an envelope must be pieces of it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "separators/Envelope.h"
#include "separators/LenientEnvelope.h"
#include "separators/Separators.h"


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::unique_ptr<char[]> line(new char[size + 1]);
	memcpy(line.get(), data, size);
	line[size] = '\0';
	std::unique_ptr<char[]> copy(new char[size + 1]);
	memcpy(copy.get(), line.get(), size + 1);

	BString notes;  // the "False alarm" notes
	bool mail = IsStartOfMailMessage(line.get(), notes);
	bool article = IsStartOfUsenetArticle(line.get(), notes);
	bool lenient = IsLenientEnvelope(line.get());
	bool lenientRun = IsStartOfMailMessageLeniently(line.get(), notes);

	if (memcmp(line.get(), copy.get(), size + 1) != 0)
		abort();
	if (mail && strncmp(line.get(), "From ", 5) != 0)
		abort();
	if (article && strncmp(line.get(), "Article ", 8) != 0)
		abort();
	if (lenient && strncmp(line.get(), "From ", 5) != 0)
		abort();
	if (lenientRun != (lenient || mail))
		abort();

	// The sender and the date of an envelope are pieces of the line, in
	// that order, after "From ".
	if (lenientRun) {
		EnvelopeParts parts = ReadEnvelope(line.get());
		const char* end = line.get() + strlen(line.get());
		if (parts.sender.data() < line.get() + 5 || parts.date.data() + parts.date.size() > end
			|| parts.sender.data() + parts.sender.size() > parts.date.data())
			abort();
	}
	return 0;
}
