/*
 * Sets the signature that Signature() later returns, and does nothing else.
 */
#include "platform/Application.h"

BApplication::BApplication(const char* signature)
	:
	fSignature(signature)
{
}
