/*
 * Fills one static table of libarchive functions by name at run time, for the whole process to
 * share.
 */
#include "input/ArchiveLibrary.h"

#include <dlfcn.h>

#ifndef PARCELOR_LIBARCHIVE_SONAME
#define PARCELOR_LIBARCHIVE_SONAME "libarchive.so.13"
#endif


static const ArchiveLibrary*
Load()
{
	void* handle = dlopen(PARCELOR_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
	if (handle == nullptr)
		return nullptr;
	static ArchiveLibrary library;
	bool complete = true;
// One missing function clears complete, and the whole table is then withheld.
#define PARCELOR_ARCHIVE_LOAD(name) \
	library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
	complete = complete && library.name != nullptr;
	PARCELOR_ARCHIVE_FUNCTIONS(PARCELOR_ARCHIVE_LOAD)
#undef PARCELOR_ARCHIVE_LOAD
	// The library stays loaded for the life of the process.
	return complete ? &library : nullptr;
}


const ArchiveLibrary*
LoadArchiveLibrary()
{
	// A null result is kept too: a failed load is not retried.
	static const ArchiveLibrary* const sLibrary = Load();
	return sLibrary;
}
