// Decompresses one input, in the format libarchive tells from its first
// bytes (gzip through zlib), through the line reader, twice: once in reads as large as the reader asks for, once
// in reads of a few bytes (a slow pipe). A sound stream must give the same
// lines both ways. A damaged one must end in an error both ways; the
// libraries may notice the damage sooner or later depending on how the
// input comes, so one run's lines need only be a start of the other's (when
// both chose the same line end from the text before the damage). The
// decoded text is cut off after 4 MB, so that a small input that decodes to
// gigabytes does not stall the fuzzer.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "input/ByteSource.h"
#include "input/InputSource.h"
#include "input/LineReader.h"
#include "kits/String.h"
#include "tests/WholeReads.h"

namespace {

// The bytes of the fuzz input, in reads of at most chunkSize bytes.
class MemorySource : public ByteSource {
public:
	MemorySource(const uint8_t* data, size_t size, size_t chunkSize)
		:
		fData(data),
		fSize(size),
		fChunkSize(chunkSize)
	{
	}

	int64_t Read(char* buffer, size_t capacity) override
	{
		size_t count = std::min({capacity, fChunkSize, fSize - fPosition});
		memcpy(buffer, fData + fPosition, count);
		fPosition += count;
		return static_cast<int64_t>(count);
	}

private:
	const uint8_t* fData;
	size_t fSize;
	size_t fChunkSize;
	size_t fPosition = 0;
};


struct Decoded {
	std::string lines;
	status_t status = B_OK;
	char lineEnd = '\n';  // the one the reader chose
};


Decoded
Decode(const uint8_t* data, size_t size, size_t chunkSize)
{
	MemorySource compressed(data, size, chunkSize);
	InputSource input;
	InputFormat refused;
	Decoded decoded;
	if (input.Open(compressed, refused) != B_OK || !input.IsCompressed())
		return decoded;
	LineReader reader(input);
	BString line;
	while (decoded.lines.size() < 4 * 1024 * 1024) {
		line.MakeEmpty();
		if (!AppendLine(reader, line)) {
			decoded.status = reader.Status();
			break;
		}
		decoded.lines.append(line.String(), static_cast<size_t>(line.Length()));
		decoded.lines += '\n';
	}
	decoded.lineEnd = reader.LineEnd();
	return decoded;
}

}  // namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// Archives are refused, plain input is not decoded.
	InputFormat format = DetectInputFormat(reinterpret_cast<const char*>(data),
		std::min<size_t>(size, 263));
	if (format == InputFormat::kPlain || format == InputFormat::kZip
		|| format == InputFormat::kTar || !CanReadFormat(format))
		return 0;
	Decoded whole = Decode(data, size, SIZE_MAX);
	Decoded trickled = Decode(data, size, 7);
	// Past the cut the two may stop at different points.
	const size_t kCut = 4 * 1024 * 1024;
	if (whole.lines.size() >= kCut || trickled.lines.size() >= kCut)
		return 0;
	if ((whole.status == B_OK) != (trickled.status == B_OK))
		abort();
	if (whole.status == B_OK && whole.lines != trickled.lines)
		abort();
	// A damaged stream's line end is chosen from the text handed out before
	// the damage, which may hold an LF in one run and not yet in the other:
	// the lines are then cut at different bytes.
	if (whole.status != B_OK && whole.lineEnd != trickled.lineEnd)
		return 0;
	const std::string& shorter = whole.lines.size() < trickled.lines.size() ? whole.lines
		: trickled.lines;
	const std::string& longer = &shorter == &whole.lines ? trickled.lines : whole.lines;
	if (longer.compare(0, shorter.size(), shorter) != 0)
		abort();
	return 0;
}
