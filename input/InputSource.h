#pragma once

// InputSource: the input of a run as plain bytes. It reads the first bytes
// of the open input (a file or a pipe: they are kept, not used up) and tells
// its format from them. A gzip, bzip2, xz or zstd input is decompressed as
// it is read, when the build has the format's library; any other input is
// read as it is, straight into the reader's buffer. A format the build
// cannot read, and a zip archive, are refused at Open, before the run makes
// anything, with a message that says how to feed the input in decompressed.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "input/ByteSource.h"
#include "input/DescriptorSource.h"
#include "kits/Status.h"

enum class InputFormat { kPlain, kGzip, kBzip2, kXz, kZstd, kZip };

// The format that the first bytes of an input show (head holds length of
// them, or all of a shorter input).
InputFormat DetectInputFormat(const char* head, size_t length);

// Whether this build reads the format (plain input always).
bool CanReadFormat(InputFormat format);

class InputSource : public ByteSource {
public:
	InputSource() = default;
	InputSource(const InputSource&) = delete;
	InputSource& operator=(const InputSource&) = delete;

	// Makes descriptor (which stays open; the caller closes it) the source.
	// pathName is the input as the user gave it ("-" for standard input);
	// pipeCommand is the command that reads the input from standard input,
	// for the message, e.g. "Parcelor - out". A read error while looking at
	// the head is not reported here: Read gives it, as for any later block.
	status_t Open(int descriptor, const char* pathName, const char* pipeCommand);

	// See DescriptorSource::SetWaitHandler; for after Open.
	void SetWaitHandler(std::function<void()> handler)
	{
		fFile->SetWaitHandler(std::move(handler));
	}

	int64_t Read(char* buffer, size_t capacity) override;

private:
	std::unique_ptr<DescriptorSource> fFile;
	std::unique_ptr<ByteSource> fDecompressor;
};
