#ifndef ROWSMITH_CODEPAGE_H
#define ROWSMITH_CODEPAGE_H

#include "textdecode.h"

#include <wx/fontenc.h>

// The byte-to-character table for text that is neither marked nor UTF-8:
// the given code page where it is a single-byte one (a byte it leaves
// undefined keeps its ISO-8859-1 meaning), else Windows-1252 (a multi-byte
// code page, UTF-8 included, cannot decode bytes one by one).
SingleByteTable SingleByteTableFor(wxFontEncoding encoding);

#endif
