#pragma once

// BApplication: stands in for the application object that a desktop program
// keeps for the length of its run. It only remembers its signature; there is
// no message loop on this host.

#include "kits/String.h"

class BApplication {
public:
	explicit BApplication(const char* signature);

	const char* Signature() const { return fSignature.String(); }

private:
	BString fSignature;
};
