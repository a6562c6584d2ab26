#pragma once

// InputSource: the input of a run as plain bytes. It reads the first bytes
// of the open input (a file or a pipe: they are kept, not used up) and tells
// its format from them. A gzip, bzip2, xz or zstd input is decompressed as
// it is read, when the build has the format's library; any other input is
// read as it is, straight into the reader's buffer. A format the build
// cannot read, and a zip archive, are refused at Open, before the run makes
// anything; the caller words the refusal from the format.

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

	// Makes descriptor (which stays open; the caller closes it) the source,
	// and sets format to what its first bytes show. Returns B_OK, or for a
	// format this build cannot read the status of ENOTSUP (of EMEDIUMTYPE
	// for a zip archive). A read error while looking at the head is not
	// returned here: Read gives it, as for any later block.
	status_t Open(int descriptor, InputFormat& format);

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
