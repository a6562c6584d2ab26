/*
 * Stores the signature given at construction, which Signature() later returns.
 */
#include "kits/Application.h"

BApplication::BApplication(const char* signature)
	:
	fSignature(signature)
{
}
