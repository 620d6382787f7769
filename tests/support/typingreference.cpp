/*
 * Types a text by trying strtol for a value in int range, then strtod for a finite double, and
 * returns the default FieldValue when neither accepts the whole text.
 */
#include "typingreference.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

FieldValue ReferenceType(const std::string& text)
{
    FieldValue v;
    // The C functions stop at a NUL, which would pass for the end of the text.
    if (text.find('\0') != std::string::npos) return v;
    const char* s = text.c_str();
    char* end;
    errno = 0;
    const long l = std::strtol(s, &end, 10);
    if (end != s && *end == 0 && errno != ERANGE && l >= INT_MIN && l <= INT_MAX) {
        v.kind = FieldValue::Kind::Integer;
        v.integer = l;
        return v;
    }
    errno = 0;
    const double d = std::strtod(s, &end);
    if (end == s || *end != 0 || errno == ERANGE || !std::isfinite(d)) return v;
    const std::size_t digits = text.find_first_of("0123456789");
    const bool integerText = text.find_first_not_of("0123456789", digits) == std::string::npos &&
                             text.find_first_not_of(" \t\n\v\f\r+-") >= digits;
    // A whole number too large for int must survive as a double: 3000000000 becomes a Float, but
    // 9007199254740993 prints as 9007199254740992 and is refused.
    if (integerText) {
        char exact[400];
        std::snprintf(exact, sizeof exact, "%.0f", std::fabs(d));
        std::string given = text.substr(digits);
        given.erase(0, std::min(given.find_first_not_of('0'), given.size() - 1));
        if (given != exact) return v;
    }
    v.kind = FieldValue::Kind::Float;
    v.number = d;
    return v;
}
