#pragma once

// How the fuzz targets read a short input as a long one. The fuzzer's
// inputs stay small (a few kilobytes), but the code has fixed-size buffers
// and fast paths (256 bytes, 1 KB, 64 KB) and runs of thousands of lines
// that only long inputs reach. So an input may describe its text:
//
//   "\xf7\xf7" DESCRIPTION          the text that DESCRIPTION expands to;
//   "\xf7\xf6" FORMAT DESCRIPTION   (FuzzConversion only) that text cut at
//                                   each byte 0xF6 into pieces, each piece
//                                   one stream of a compressed format, one
//                                   after another as cat makes them;
//   anything else                   itself.
//
// In a DESCRIPTION the byte 0xF7 followed by a count byte N, a length byte L
// and L bytes stands for those L bytes repeated Repeats(N) times (1 to
// 81,281 times); every other byte stands for itself. The text is cut at
// kMaximumExpandedLength bytes.
//
// The compressed streams are written here, without compressing, in the
// simplest form each format allows (stored deflate blocks in a gzip member,
// uncompressed LZMA2 chunks in an xz stream, raw blocks in a zstd frame), so
// that the text they hold is known without the program's decoders.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kMaximumExpandedLength = 300 * 1024;
constexpr unsigned char kRepeatByte = 0xF7;
constexpr unsigned char kStreamCutByte = 0xF6;


inline size_t
Repeats(unsigned char count)
{
	return 1 + static_cast<size_t>(count) * count * 5 / 4;
}


// The text a description stands for.
inline std::string
ExpandedText(const std::string& description)
{
	std::string text;
	for (size_t at = 0; at < description.size() && text.size() < kMaximumExpandedLength;) {
		unsigned char byte = static_cast<unsigned char>(description[at]);
		if (byte != kRepeatByte || at + 2 >= description.size()) {
			text += description[at++];
			continue;
		}
		size_t repeats = Repeats(static_cast<unsigned char>(description[at + 1]));
		size_t length = static_cast<unsigned char>(description[at + 2]);
		std::string piece = description.substr(at + 3, length);
		at += 3 + piece.size();
		for (size_t i = 0; i < repeats && text.size() < kMaximumExpandedLength; i++)
			text += piece;
	}
	if (text.size() > kMaximumExpandedLength)
		text.resize(kMaximumExpandedLength);
	return text;
}


enum class StreamFormat { kGzip, kXz, kZstd };


inline uint32_t
Crc32(const std::string& bytes, uint32_t crc = 0)
{
	static const std::vector<uint32_t> table = [] {
		std::vector<uint32_t> entries(256);
		for (uint32_t n = 0; n < 256; n++) {
			uint32_t c = n;
			for (int k = 0; k < 8; k++)
				c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
			entries[n] = c;
		}
		return entries;
	}();
	crc = ~crc;
	for (char byte : bytes)
		crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
	return ~crc;
}


inline void
AppendLittleEndian(std::string& out, uint64_t value, int bytes)
{
	for (int i = 0; i < bytes; i++)
		out += static_cast<char>((value >> (8 * i)) & 0xFF);
}


// The variable-length integer of xz: 7 bits a byte, low bits first.
inline void
AppendXzNumber(std::string& out, uint64_t value)
{
	while (value >= 0x80) {
		out += static_cast<char>((value & 0x7F) | 0x80);
		value >>= 7;
	}
	out += static_cast<char>(value);
}


// A gzip member of stored deflate blocks.
inline std::string
GzipStream(const std::string& text)
{
	std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
	size_t at = 0;
	do {
		size_t length = std::min<size_t>(text.size() - at, 65535);
		bool last = at + length == text.size();
		out += static_cast<char>(last ? 1 : 0);
		AppendLittleEndian(out, length, 2);
		AppendLittleEndian(out, ~length & 0xFFFF, 2);
		out += text.substr(at, length);
		at += length;
	} while (at < text.size());
	AppendLittleEndian(out, Crc32(text), 4);
	AppendLittleEndian(out, text.size() & 0xFFFFFFFF, 4);
	return out;
}


// An xz stream of one block of uncompressed LZMA2 chunks, checked by CRC-32.
inline std::string
XzStream(const std::string& text)
{
	const std::string flags("\x00\x01", 2);  // the check: CRC-32
	std::string out("\xfd" "7zXZ\0", 6);
	out += flags;
	AppendLittleEndian(out, Crc32(flags), 4);

	// The block header: its size, no sizes given, one filter (LZMA2 with
	// a 1 MB dictionary), padding, its CRC-32.
	std::string header("\x02\x00\x21\x01\x10\x00\x00\x00", 8);
	AppendLittleEndian(header, Crc32(header), 4);
	std::string data;
	for (size_t at = 0; at < text.size();) {
		size_t length = std::min<size_t>(text.size() - at, 65536);
		data += static_cast<char>(at == 0 ? 0x01 : 0x02);
		data += static_cast<char>(((length - 1) >> 8) & 0xFF);
		data += static_cast<char>((length - 1) & 0xFF);
		data += text.substr(at, length);
		at += length;
	}
	data += '\0';
	uint64_t unpaddedSize = header.size() + data.size() + 4;
	out += header + data;
	while (out.size() % 4 != 0)
		out += '\0';
	AppendLittleEndian(out, Crc32(text), 4);

	std::string index(1, '\0');
	AppendXzNumber(index, 1);
	AppendXzNumber(index, unpaddedSize);
	AppendXzNumber(index, text.size());
	while (index.size() % 4 != 0)
		index += '\0';
	AppendLittleEndian(index, Crc32(index), 4);
	out += index;

	std::string footer;
	AppendLittleEndian(footer, index.size() / 4 - 1, 4);
	footer += flags;
	AppendLittleEndian(out, Crc32(footer), 4);
	out += footer + "YZ";
	return out;
}


// A zstd frame of raw blocks, with a 2 MB window and no checksum.
inline std::string
ZstdStream(const std::string& text)
{
	std::string out("\x28\xb5\x2f\xfd\x00\x58", 6);
	size_t at = 0;
	do {
		size_t length = std::min<size_t>(text.size() - at, 128 * 1024);
		bool last = at + length == text.size();
		AppendLittleEndian(out, (last ? 1 : 0) | (length << 3), 3);
		out += text.substr(at, length);
		at += length;
	} while (at < text.size());
	return out;
}


// The pieces of text, each as one stream of format.
inline std::string
ConcatenatedStreams(StreamFormat format, const std::vector<std::string>& pieces)
{
	std::string out;
	for (const std::string& piece : pieces) {
		switch (format) {
			case StreamFormat::kGzip:
				out += GzipStream(piece);
				break;
			case StreamFormat::kXz:
				out += XzStream(piece);
				break;
			case StreamFormat::kZstd:
				out += ZstdStream(piece);
				break;
		}
	}
	return out;
}


// What a fuzz input stands for: the text the run must save, and the bytes
// the run reads (the text itself, or the streams that hold it).
struct FuzzInput {
	std::string text;
	std::string bytes;
	bool compressed = false;
};


inline FuzzInput
ReadFuzzInput(const uint8_t* data, size_t size, bool streams)
{
	std::string raw(reinterpret_cast<const char*>(data), size);
	FuzzInput input;
	if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == kRepeatByte
		&& static_cast<unsigned char>(raw[1]) == kRepeatByte) {
		input.text = ExpandedText(raw.substr(2));
		input.bytes = input.text;
	} else if (streams && raw.size() >= 3 && static_cast<unsigned char>(raw[0]) == kRepeatByte
		&& static_cast<unsigned char>(raw[1]) == kStreamCutByte) {
		StreamFormat format = static_cast<StreamFormat>(static_cast<unsigned char>(raw[2]) % 3);
		std::string text = ExpandedText(raw.substr(3));
		std::vector<std::string> pieces(1);
		for (char byte : text) {
			if (static_cast<unsigned char>(byte) == kStreamCutByte)
				pieces.emplace_back();
			else
				pieces.back() += byte;
		}
		for (const std::string& piece : pieces)
			input.text += piece;
		input.bytes = ConcatenatedStreams(format, pieces);
		input.compressed = true;
	} else {
		input.text = raw;
		input.bytes = raw;
	}
	return input;
}
