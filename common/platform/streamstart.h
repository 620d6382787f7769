#ifndef ROWSMITH_STREAMSTART_H
#define ROWSMITH_STREAMSTART_H

// The start of a stream as InputFile copies it, shown once to the caller's
// screen (InputFile::Screen). Private to the platform layer.

#include "platform.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace platform {

class StreamStart {
public:
    explicit StreamStart(const InputFile::Screen& screen) : m_screen(screen) {}

    // Takes the next block copied; false when the screen refuses the start.
    bool Take(std::string_view block)
    {
        if (!m_screen || m_shown) return true;
        m_start.append(block.substr(0, std::min(block.size(), InputFile::kScreenedBytes - m_start.size())));
        return m_start.size() < InputFile::kScreenedBytes || Show();
    }
    // At the stream's end: a shorter stream is shown whole. False when refused.
    bool End() { return !m_screen || m_shown || Show(); }

private:
    bool Show()
    {
        m_shown = true;
        const bool accepted = m_screen(m_start);
        std::string().swap(m_start);
        return accepted;
    }

    const InputFile::Screen& m_screen;
    std::string m_start;
    bool m_shown = false;
};

} // namespace platform

#endif
