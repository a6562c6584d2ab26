#pragma once

// Decompressor: a ByteSource that reads compressed bytes from another source
// and hands out what they decode to. gzip, bzip2, xz and zstd, the formats
// most mailboxes come in, are decoded this way, each through its own
// library in a subclass of its own (GzipDecompressor.cpp, ...), built only
// when the library was found at configure time; libarchive tells the
// format and reads the others. These check what they decode (libarchive's
// own gzip reader checks neither CRC nor length), and hand out what a step
// decoded before it met damage, where libarchive drops the text of the
// step that fails. Memory stays bounded: one block of compressed input
// here, and what the library's format needs (the window of gzip, a bzip2
// block, the dictionary of xz or zstd); the decoded bytes go straight into
// the reader's buffer.
//
// A stream that decodes to its end is read in full, and so are the streams
// that follow it (concatenated gzip members, bzip2 and xz streams, zstd
// frames). Damaged input is an error of the read: the status of EBADMSG for
// bytes the format refuses or a checksum that does not match, of EIO for an
// input that ends inside a stream (a cut-off download), of ENOMEM when the
// library cannot get the memory the stream asks for.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "input/ByteSource.h"
#include "kits/Status.h"

class Decompressor : public ByteSource {
public:
	explicit Decompressor(ByteSource& compressed);
	~Decompressor() override;
	Decompressor(const Decompressor&) = delete;
	Decompressor& operator=(const Decompressor&) = delete;

	int64_t Read(char* buffer, size_t capacity) final;

	// The decompressor of each format, or null when the build lacks its
	// library. Throws std::bad_alloc when the library cannot start.
	static std::unique_ptr<Decompressor> MakeGzip(ByteSource& compressed);
	static std::unique_ptr<Decompressor> MakeBzip2(ByteSource& compressed);
	static std::unique_ptr<Decompressor> MakeXz(ByteSource& compressed);
	static std::unique_ptr<Decompressor> MakeZstd(ByteSource& compressed);

protected:
	// One step of the library: decodes from input (inputLength bytes, none
	// when the compressed input has ended and inputEnded is true) into
	// output, and says how much of each it used. Returns B_OK or the status
	// of the failure (that of EBADMSG, ENOMEM, ...).
	virtual status_t Decode(const char* input, size_t inputLength, bool inputEnded,
		size_t& consumed, char* output, size_t outputLength, size_t& produced) = 0;
	// Whether the input may end where decoding stands: between streams.
	virtual bool AtStreamEnd() const = 0;

private:
	ByteSource& fCompressed;
	char* fInput;
	size_t fInputStart = 0;
	size_t fInputEnd = 0;
	bool fInputEnded = false;
	// The failure met, or B_OK: it is given again on a later Read.
	status_t fError = B_OK;
};
