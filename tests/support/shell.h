#ifndef ROWSMITH_TESTS_SHELL_H
#define ROWSMITH_TESTS_SHELL_H

#include <string>

// `text` as one word of a POSIX shell command, whatever it holds.
inline std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

#endif
