/*
 * Builds a byte-to-character table by converting each byte value by itself through the toolkit's
 * converter. An encoding that is not listed as single-byte, or that has no working converter, gets
 * the Windows-1252 table instead.
 */
#include "codepage.h"

#include <wx/strconv.h>

namespace {

bool IsSingleByte(wxFontEncoding encoding)
{
    // This upper bound is exclusive, while CP1258 in the next range is included.
    if (encoding >= wxFONTENCODING_ISO8859_1 && encoding < wxFONTENCODING_ISO8859_MAX) return true;
    if (encoding >= wxFONTENCODING_CP1250 && encoding <= wxFONTENCODING_CP1258) return true;
    switch (encoding) {
    case wxFONTENCODING_KOI8:
    case wxFONTENCODING_KOI8_U:
    case wxFONTENCODING_ALTERNATIVE:
    case wxFONTENCODING_BULGARIAN:
    case wxFONTENCODING_CP437:
    case wxFONTENCODING_CP850:
    case wxFONTENCODING_CP852:
    case wxFONTENCODING_CP855:
    case wxFONTENCODING_CP866:
    case wxFONTENCODING_CP874:
        return true;
    default:
        return false;
    }
}

} // namespace

SingleByteTable SingleByteTableFor(wxFontEncoding encoding)
{
    if (!IsSingleByte(encoding)) return Windows1252Table();
    SingleByteTable table = Latin1Table();
    const wxCSConv conv(encoding);
    if (!conv.IsOk()) return Windows1252Table();
    for (size_t b = 0; b < table.size(); ++b) {
        // The conversion gets an explicit length of 1, so byte 0 counts as input, not as a
        // terminator.
        const char byte = static_cast<char>(b);
        wchar_t wide[2];
        // A byte the code page leaves undefined keeps its ISO-8859-1 meaning,
        // so that no byte is ever dropped.
        if (conv.ToWChar(wide, 2, &byte, 1) == 1) table[b] = static_cast<char32_t>(wide[0]);
    }
    return table;
}
