#include "store/NamedFileRecord.h"

#include <cstring>
#include <string>

// Past this, the record goes to its temporary file.
static const int64_t kMemoryLimit = 64 * 1024;


// One entry: its identity, the name's length, the name.
struct EntryHead {
	NamedFileRecord::Identity identity;
	uint32_t nameLength;
};


NamedFileRecord::~NamedFileRecord()
{
	if (fFile != nullptr)
		fclose(fFile);
}


void
NamedFileRecord::Add(const BString& name, const Identity& identity)
{
	EntryHead head = {identity, static_cast<uint32_t>(name.Length())};
	fBuffer.Append(reinterpret_cast<const char*>(&head), sizeof(head));
	fBuffer.Append(name.String(), name.Length());
	fCount++;
	SpillIfLarge();
}


void
NamedFileRecord::SpillIfLarge()
{
	if (fBuffer.Length() <= kMemoryLimit || fSpillFailed)
		return;
	if (fFile == nullptr)
		fFile = tmpfile();
	size_t size = static_cast<size_t>(fBuffer.Length());
	if (fFile != nullptr && fwrite(fBuffer.String(), 1, size, fFile) == size)
		fBuffer.Truncate(0);
	else {
		// The record stays in memory from here on: it may not be cut.
		fSpillFailed = true;
	}
}


// Calls visit for each whole entry of bytes (length of them) and returns
// the length of the entries it went through: a last entry cut off by the
// end of bytes is left for the next block.
static size_t
VisitEntries(const char* bytes, size_t length,
	const std::function<void(const char*, const NamedFileRecord::Identity&)>& visit,
	std::string& name)
{
	size_t position = 0;
	while (length - position >= sizeof(EntryHead)) {
		EntryHead head;
		memcpy(&head, bytes + position, sizeof(head));
		if (length - position - sizeof(head) < head.nameLength)
			break;
		name.assign(bytes + position + sizeof(head), head.nameLength);
		visit(name.c_str(), head.identity);
		position += sizeof(head) + head.nameLength;
	}
	return position;
}


bool
NamedFileRecord::ForEach(const std::function<void(const char*, const Identity&)>& visit)
{
	std::string name;
	bool whole = true;
	if (fFile != nullptr) {
		if (fflush(fFile) != 0 || fseek(fFile, 0, SEEK_SET) != 0)
			whole = false;
		else {
			// A name is at most a file name long, so an entry always fits a
			// block with what was left of the one before.
			std::string block;
			char chunk[64 * 1024];
			size_t count;
			while ((count = fread(chunk, 1, sizeof(chunk), fFile)) > 0) {
				block.append(chunk, count);
				block.erase(0, VisitEntries(block.data(), block.size(), visit, name));
			}
			if (ferror(fFile) || !block.empty())
				whole = false;
			fseek(fFile, 0, SEEK_END);
		}
	}
	VisitEntries(fBuffer.String(), static_cast<size_t>(fBuffer.Length()), visit, name);
	return whole;
}


void
NamedFileRecord::Clear()
{
	if (fFile != nullptr)
		fclose(fFile);
	fFile = nullptr;
	fSpillFailed = false;
	fBuffer = BString();
	fCount = 0;
}
