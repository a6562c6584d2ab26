/*
 * Keeps a byte string in one malloc block, or on a shared static terminator while the capacity is
 * 0. Capacity thus also records ownership: only a positive one means that fData may go to realloc
 * or free. The copying constructors start empty and go through SetTo, which empties the string and
 * appends. Append turns to AppendGrowing when the bytes do not fit, and that calls Grow and then
 * Reserve.
 */
#include "kits/String.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

// The empty string shares one terminator until it first grows, so that
// constructing and emptying strings costs no allocation.
static char sEmpty[1] = {0};

BString::BString()
	:
	fData(sEmpty),
	fLength(0),
	fCapacity(0)
{
}


BString::BString(const char* text)
	:
	BString()
{
	if (text != nullptr)
		SetTo(text, static_cast<int64_t>(strlen(text)));
}


BString::BString(const char* bytes, int64_t length)
	:
	BString()
{
	SetTo(bytes, length);
}


BString::BString(const BString& other)
	:
	BString()
{
	SetTo(other.fData, other.fLength);
}


BString::BString(BString&& other) noexcept
	:
	fData(other.fData),
	fLength(other.fLength),
	fCapacity(other.fCapacity)
{
	// Back on the shared terminator with capacity 0, the source stays usable and its destructor
	// frees nothing.
	other.fData = sEmpty;
	other.fLength = 0;
	other.fCapacity = 0;
}


BString::~BString()
{
	if (fCapacity > 0)
		free(fData);
}


BString&
BString::operator=(const BString& other)
{
	if (this != &other)
		SetTo(other.fData, other.fLength);
	return *this;
}


void
BString::Reserve(int64_t capacity)
{
	if (capacity <= fCapacity)
		return;
	// realloc moves large blocks by remapping pages, so growing a big
	// message costs neither a copy nor twice its memory.
	void* data = realloc(fCapacity > 0 ? fData : nullptr,
		static_cast<size_t>(capacity) + 1);
	// A failed realloc leaves the old block alone, and no field has changed yet, so the string
	// keeps its content.
	if (data == nullptr)
		throw std::bad_alloc();
	// A first block comes uninitialised and needs its NUL; later ones carry the old NUL along.
	if (fCapacity == 0)
		static_cast<char*>(data)[0] = 0;
	fData = static_cast<char*>(data);
	fCapacity = capacity;
}


void
BString::Grow(int64_t needed)
{
	if (needed < 0)
		throw std::bad_alloc();
	// Growing by half plus 8 keeps reallocations rare: for 100 bytes, 56 becomes 92 and then 146.
	int64_t capacity = fCapacity < 56 ? 56 : fCapacity;
	while (capacity < needed)
		capacity += capacity / 2 + 8;
	Reserve(capacity);
}


BString&
BString::SetTo(const char* bytes, int64_t length)
{
	if (length <= 0) {
		return Truncate(0);
	}
	if (bytes >= fData && bytes <= fData + fLength) {
		// Setting to a part of itself: move the bytes down in place.
		memmove(fData, bytes, static_cast<size_t>(length));
		// Bytes 1 to 3 of "hello" leave "ell": the length drops from 5 to 3 and a new NUL is
		// written.
		return Truncate(length);
	}
	fLength = 0;
	return Append(bytes, length);
}


BString&
BString::AppendGrowing(const char* bytes, int64_t length)
{
	if (length <= 0)
		return *this;
	if (fLength + length > fCapacity) {
		if (bytes >= fData && bytes <= fData + fLength) {
			// Appending a part of itself: keep the source valid across realloc.
			BString copy(bytes, length);
			// The copy lies outside this buffer, so the second call cannot come back to this
			// branch.
			return Append(copy.fData, copy.fLength);
		}
		Grow(fLength + length);
	}
	memcpy(fData + fLength, bytes, static_cast<size_t>(length));
	fLength += length;
	fData[fLength] = 0;
	return *this;
}


BString&
BString::Prepend(const char* bytes, int64_t length)
{
	if (length <= 0)
		return *this;
	// Even without growth the memmove below would shift a source inside this buffer, so it is
	// copied first.
	if (bytes >= fData && bytes <= fData + fLength) {
		BString copy(bytes, length);
		return Prepend(copy.fData, copy.fLength);
	}
	if (fLength + length > fCapacity)
		Grow(fLength + length);
	memmove(fData + length, fData, static_cast<size_t>(fLength));
	memcpy(fData, bytes, static_cast<size_t>(length));
	fLength += length;
	fData[fLength] = 0;
	return *this;
}


BString&
BString::Append(const char* text)
{
	if (text == nullptr)
		return *this;
	return Append(text, static_cast<int64_t>(strlen(text)));
}


BString&
BString::Append(const BString& other)
{
	return Append(other.fData, other.fLength);
}


BString&
BString::Truncate(int64_t newLength)
{
	if (newLength < 0)
		newLength = 0;
	// The strict comparison also keeps an empty string from writing to the shared terminator.
	if (newLength < fLength) {
		fLength = newLength;
		fData[fLength] = 0;
	}
	return *this;
}


BString&
BString::Remove(int64_t from, int64_t length)
{
	// Remove(-2, 5) becomes Remove(0, 3).
	if (from < 0) {
		length += from;
		from = 0;
	}
	if (length <= 0 || from >= fLength)
		return *this;
	if (length > fLength - from)
		length = fLength - from;
	memmove(fData + from, fData + from + length,
		static_cast<size_t>(fLength - from - length));
	fLength -= length;
	fData[fLength] = 0;
	return *this;
}


BString&
BString::ReplaceSet(const char* set, const char* with)
{
	int64_t setLength = static_cast<int64_t>(strlen(set));
	int64_t withLength = static_cast<int64_t>(strlen(with));
	if (setLength == 0)
		return *this;
	// One byte for one byte keeps the length, so this is done in place without allocating.
	if (withLength == 1) {
		for (int64_t i = 0; i < fLength; i++) {
			if (memchr(set, fData[i], static_cast<size_t>(setLength)) != nullptr)
				fData[i] = with[0];
		}
		return *this;
	}
	BString result;
	for (int64_t i = 0; i < fLength; i++) {
		if (memchr(set, fData[i], static_cast<size_t>(setLength)) != nullptr)
			result.Append(with, withLength);
		else
			result.Append(fData + i, 1);
	}
	// The move swaps buffers, so the old block is freed with result.
	return *this = std::move(result);
}


int64_t
BString::FindFirst(char byte, int64_t from) const
{
	if (from < 0)
		from = 0;
	if (from >= fLength)
		return -1;
	const void* found = memchr(fData + from, byte, static_cast<size_t>(fLength - from));
	return found == nullptr ? -1 : static_cast<const char*>(found) - fData;
}


int64_t
BString::FindFirst(const char* text, int64_t from) const
{
	size_t textLength = strlen(text);
	if (from < 0)
		from = 0;
	// Unlike the byte search, from may equal the length, where an empty text is still found.
	if (from > fLength)
		return -1;
	if (textLength == 0)
		return from;
	const void* found = memmem(fData + from, static_cast<size_t>(fLength - from),
		text, textLength);
	return found == nullptr ? -1 : static_cast<const char*>(found) - fData;
}


int64_t
BString::FindLast(char byte) const
{
	if (fLength == 0)
		return -1;
	const void* found = memrchr(fData, byte, static_cast<size_t>(fLength));
	return found == nullptr ? -1 : static_cast<const char*>(found) - fData;
}


bool
BString::operator==(const BString& other) const
{
	return fLength == other.fLength
		&& memcmp(fData, other.fData, static_cast<size_t>(fLength)) == 0;
}


bool
BString::operator==(const char* text) const
{
	// A null text becomes an empty string here, so it equals an empty one.
	return *this == BString(text);
}


BString
FormatString(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	// The first vsnprintf uses up arguments, so the second pass needs its own copy, ended on each
	// way out.
	va_list copy;
	va_copy(copy, arguments);
	char small[256];
	int length = vsnprintf(small, sizeof(small), format, arguments);
	va_end(arguments);
	BString result;
	if (length < 0) {
		va_end(copy);
		return result;
	}
	// The reported length leaves out the NUL: 255 still fits, 256 goes to the heap.
	if (static_cast<size_t>(length) < sizeof(small)) {
		va_end(copy);
		return result.SetTo(small, length);
	}
	char* large = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
	if (large == nullptr) {
		va_end(copy);
		throw std::bad_alloc();
	}
	vsnprintf(large, static_cast<size_t>(length) + 1, format, copy);
	va_end(copy);
	result.SetTo(large, length);
	free(large);
	return result;
}
