#ifndef ROWSMITH_CMD_REPORT_H
#define ROWSMITH_CMD_REPORT_H

#include "conversion.h"

#include <wx/string.h>

#include <string>

// What a conversion did, told after it: to people as a few lines of text
// (--verbose), to scripts as one JSON object (--report).

// The lines of text, each ending in a line feed.
std::string ReportText(const ConversionReport& report);

// The JSON object of the conversion of `inputPath`, on one line.
std::string ReportJson(const wxString& inputPath, const ConversionReport& report);

#endif
