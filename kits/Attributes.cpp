/*
 * Packs an attribute's name and type code into one extended attribute name, unpacks such names
 * again, and reads a path's typed attributes. ReadAttributes picks the link-following or
 * link-reading calls once, lists the names, passes each through ParseExtendedAttributeName and
 * fetches the values of those that parse. An empty result is confirmed by a probe before it counts
 * as success.
 */
#include "kits/Attributes.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

static const char kNamePrefix[] = "user.haiku.";


bool
ExtendedAttributeName(const char* name, type_code type,
	char (&buffer)[kMaximumExtendedNameLength + 1])
{
	size_t prefixLength = sizeof(kNamePrefix) - 1;
	size_t nameLength = strlen(name);
	// The 5 covers '#' and the four type letters, so name may have at most 239 bytes: 11 + 239 + 5
	// = 255. The NUL takes the buffer's extra byte.
	if (prefixLength + nameLength + 5 > kMaximumExtendedNameLength)
		return false;
	char* cursor = buffer;
	memcpy(cursor, kNamePrefix, prefixLength);
	cursor += prefixLength;
	memcpy(cursor, name, nameLength);
	cursor += nameLength;
	*cursor++ = '#';
	for (int shift = 24; shift >= 0; shift -= 8)
		*cursor++ = static_cast<char>(type >> shift);
	*cursor = '\0';
	return true;
}


bool
ParseExtendedAttributeName(const char* extendedName, BString& name, type_code& type)
{
	size_t prefixLength = sizeof(kNamePrefix) - 1;
	size_t length = strlen(extendedName);
	// The length test comes first because it keeps the index length - 5 inside the string. Only
	// the '#' before the last four bytes counts, so the name itself may contain one.
	if (length < prefixLength + 5 || strncmp(extendedName, kNamePrefix, prefixLength) != 0
		|| extendedName[length - 5] != '#') {
		return false;
	}
	name.SetTo(extendedName + prefixLength, static_cast<int64_t>(length - prefixLength - 5));
	// Read as unsigned bytes, so that a letter of 0x80 or more is not sign-extended into the
	// higher bytes of the type.
	const unsigned char* letters
		= reinterpret_cast<const unsigned char*>(extendedName + length - 4);
	type = static_cast<type_code>(letters[0]) << 24 | static_cast<type_code>(letters[1]) << 16
		| static_cast<type_code>(letters[2]) << 8 | letters[3];
	return true;
}


// The list and read calls for a path, following a symbolic link or not.
struct AttributeCalls {
	ssize_t (*list)(const char* path, char* names, size_t size);
	ssize_t (*get)(const char* path, const char* name, void* value, size_t size);
};


static AttributeCalls
CallsFor(LinkHandling links)
{
	if (links == LinkHandling::kFollowLink)
		return {listxattr, getxattr};
	return {llistxattr, lgetxattr};
}


// Reads one user attribute that need not exist: a file system that takes
// user attributes answers with its value or ENODATA.
static status_t
ProbeUserAttributes(const char* path, const AttributeCalls& calls)
{
	if (calls.get(path, kNamePrefix, nullptr, 0) >= 0 || errno == ENODATA)
		return B_OK;
	return StatusFromCurrentErrno(EIO);
}


status_t
ReadAttributes(const char* path, std::vector<StoredAttribute>& attributes,
	LinkHandling links)
{
	attributes.clear();
	AttributeCalls calls = CallsFor(links);
	ssize_t size = calls.list(path, nullptr, 0);
	if (size < 0)
		return StatusFromCurrentErrno(EIO);
	// The extra byte keeps the size above zero for an empty list; a size of zero would ask for the
	// length again instead of reading.
	std::vector<char> names(static_cast<size_t>(size) + 1);
	size = calls.list(path, names.data(), names.size());
	if (size < 0)
		return StatusFromCurrentErrno(EIO);

	// The names lie back to back, each ending in a NUL; size is now the second call's count.
	for (const char* extendedName = names.data(); extendedName < names.data() + size;
		 extendedName += strlen(extendedName) + 1) {
		StoredAttribute attribute;
		if (!ParseExtendedAttributeName(extendedName, attribute.name, attribute.type))
			continue;
		ssize_t valueSize = calls.get(path, extendedName, nullptr, 0);
		if (valueSize < 0)
			return StatusFromCurrentErrno(EIO);
		std::vector<char> value(static_cast<size_t>(valueSize) + 1);
		valueSize = calls.get(path, extendedName, value.data(), value.size());
		if (valueSize < 0)
			return StatusFromCurrentErrno(EIO);
		attribute.value.SetTo(value.data(), valueSize);
		attributes.push_back(attribute);
	}
	if (attributes.empty())
		return ProbeUserAttributes(path, calls);
	return B_OK;
}
