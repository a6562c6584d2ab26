#include "run/ErrorReport.h"

#include <cstdio>

#include "run/Console.h"
#include "kits/String.h"

void
PrintErrorMessage(const char* message, status_t errorCode, const char* title)
{
	if (title == nullptr)
		title = "Error Message:";
	if (message == nullptr) {
		message = errorCode != 0 ? "Something went wrong"
			: "No error, no message, why bother?";
	}
	BString report(message);
	if (errorCode != 0) {
		// "has occured" here, like "misssing" in the article line's false
		// alarm (separators/Separators.cpp), is spelled so on purpose: the
		// texts are kept as they have always been printed, since scripts
		// match them and the tests pin them.
		report = FormatString("%s, error code $%X/%d (%s) has occured.", message,
			static_cast<unsigned int>(errorCode), static_cast<int>(errorCode),
			StatusDescription(errorCode));
	}
	// Progress written so far comes first, so that on a terminal the report
	// follows the line it interrupts.
	Console::FlushBeforeStandardError();
	fputs(title, stderr);
	fputc('\n', stderr);
	fwrite(report.String(), 1, static_cast<size_t>(report.Length()), stderr);
	fputc('\n', stderr);
}
