#include "runoutputs.h"

#include <wx/filename.h>

#include <algorithm>

namespace {

// The n of `written` as the numbered name "name(n)" of `output`; 0 for `output` itself.
int NumberTaken(const wxString& output, const wxString& written)
{
    const wxString stem = wxFileName(output).GetName() + "(";
    const wxString name = wxFileName(written).GetName();
    unsigned long n = 0;
    if (written == output || !name.StartsWith(stem) || !name.EndsWith(")") ||
        !name.Mid(stem.size(), name.size() - stem.size() - 1).ToULong(&n))
        return 0;
    return static_cast<int>(std::min<unsigned long>(n, 1UL << 30));
}

} // namespace

bool RunOutputs::Has(const wxString& output) const
{
    return m_next.count(Key(output)) != 0;
}

int RunOutputs::FirstNumber(const wxString& output) const
{
    const auto found = m_next.find(Key(output));
    return found == m_next.end() ? 0 : found->second;
}

void RunOutputs::Add(const wxString& output, const wxString& written)
{
    int& next = m_next[Key(output)];
    next = std::max(next, NumberTaken(output, written) + 1);
    if (written != output) {
        int& own = m_next[Key(written)];
        own = std::max(own, 1);
    }
}

std::string RunOutputs::Key(const wxString& path)
{
    return (wxFileName::IsCaseSensitive() ? path : path.Lower()).utf8_string();
}
