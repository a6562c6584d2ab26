#pragma once

// BString: the growable byte string that holds message text and header values.
//  - never null: String() always points at valid storage, even when empty;
//  - always NUL-terminated: String()[Length()] is 0;
//  - may hold NUL bytes: Length() counts every byte, embedded NULs included.
// Positions and lengths are byte counts; the find functions return -1 when
// nothing is found. Running out of memory throws std::bad_alloc.

#include <cstdint>
#include <cstring>
#include <utility>

class BString {
public:
	BString();
	BString(const char* text);
	BString(const char* bytes, int64_t length);
	BString(const BString& other);
	BString(BString&& other) noexcept;
	~BString();

	BString& operator=(const BString& other);
	// Moving swaps the buffers, inline: values move from message to message.
	BString& operator=(BString&& other) noexcept
	{
		Swap(other);
		return *this;
	}
	void Swap(BString& other) noexcept
	{
		std::swap(fData, other.fData);
		std::swap(fLength, other.fLength);
		std::swap(fCapacity, other.fCapacity);
	}

	const char* String() const { return fData; }
	int64_t Length() const { return fLength; }
	bool IsEmpty() const { return fLength == 0; }
	char operator[](int64_t index) const { return fData[index]; }

	BString& SetTo(const char* bytes, int64_t length);
	// Appending where the capacity suffices is done inline: the driver
	// appends every line of the input.
	BString& Append(const char* bytes, int64_t length)
	{
		if (length <= 0 || fLength + length > fCapacity)
			return AppendGrowing(bytes, length);
		memcpy(fData + fLength, bytes, static_cast<size_t>(length));
		fLength += length;
		fData[fLength] = 0;
		return *this;
	}
	// Appends the bytes and a CR LF after them, with one look at the
	// capacity: the stored text of a message is made so, line by line.
	BString& AppendCrLfLine(const char* bytes, int64_t length)
	{
		if (length < 0 || fLength + length + 2 > fCapacity) {
			Append(bytes, length);
			return Append("\r\n", 2);
		}
		char* end = fData + fLength;
		memcpy(end, bytes, static_cast<size_t>(length));
		end[length] = '\r';
		end[length + 1] = '\n';
		end[length + 2] = 0;
		fLength += length + 2;
		return *this;
	}
	// Writing straight after the content, for a loop that appends many
	// small pieces: Room() bytes fit at End() (the terminating NUL has a
	// byte of its own), and Commit() then takes in the length bytes written
	// there. Bytes written there are not part of the string until then.
	char* End() { return fData + fLength; }
	int64_t Room() const { return fCapacity - fLength; }
	// The memory it holds for bytes.
	int64_t Capacity() const { return fCapacity; }
	void Commit(int64_t length)
	{
		fLength += length;
		fData[fLength] = 0;
	}
	BString& Append(const char* text);
	BString& Append(const BString& other);
	BString& operator+=(const char* text) { return Append(text); }
	BString& operator+=(const BString& other) { return Append(other); }
	BString& operator+=(char byte) { return Append(&byte, 1); }

	// Puts bytes in front of the content, moving the content in place, so
	// that a large string never needs a second copy of itself.
	BString& Prepend(const char* bytes, int64_t length);

	// Makes room for at least capacity bytes without changing the content.
	void Reserve(int64_t capacity);
	// Cuts the string to newLength bytes; a longer newLength changes nothing.
	BString& Truncate(int64_t newLength);
	BString& MakeEmpty()
	{
		// Truncate(0), inline: strings are emptied for every line and value.
		if (fLength > 0) {
			fLength = 0;
			fData[0] = 0;
		}
		return *this;
	}
	// Empties the string, keeping its memory only up to capacity bytes, so
	// that a buffer used again and again costs no allocation but a large
	// one is not held.
	void MakeEmptyKeeping(int64_t capacity)
	{
		if (fCapacity > capacity)
			*this = BString();
		else
			MakeEmpty();
	}
	// Removes length bytes starting at from; the range is clipped to the string.
	BString& Remove(int64_t from, int64_t length);
	// Replaces every byte that occurs in set (a NUL-terminated list) by with.
	BString& ReplaceSet(const char* set, const char* with);

	int64_t FindFirst(char byte, int64_t from = 0) const;
	int64_t FindFirst(const char* text, int64_t from = 0) const;
	int64_t FindLast(char byte) const;

	bool operator==(const BString& other) const;
	bool operator==(const char* text) const;

private:
	BString& AppendGrowing(const char* bytes, int64_t length);
	void Grow(int64_t needed);

	char* fData;
	int64_t fLength;
	int64_t fCapacity;
};

// A string formatted like printf, of any length.
BString FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
