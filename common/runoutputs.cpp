/*
 * Keeps one map, keyed by file name, of what a run has written and which number to try next for a
 * numbered name. Add is the one method that changes it, so it has to follow each written file
 * before the queries can tell a later input about it.
 */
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
    // For output "data.json" and written "data(3).json" the stem is "data(", and the text between
    // it and the last ")" gives 3.
    if (written == output || !name.StartsWith(stem) || !name.EndsWith(")") ||
        !name.Mid(stem.size(), name.size() - stem.size() - 1).ToULong(&n))
        return 0;
    // Capped so that Add can add 1 without overflowing an int.
    return static_cast<int>(std::min<unsigned long>(n, 1UL << 30));
}

} // namespace

bool RunOutputs::Has(const wxString& output) const
{
    return m_outputs.count(Key(output)) != 0;
}

bool RunOutputs::Wrote(const wxString& path) const
{
    const auto found = m_outputs.find(Key(path));
    return found != m_outputs.end() && found->second.written;
}

int RunOutputs::FirstNumber(const wxString& output) const
{
    const auto found = m_outputs.find(Key(output));
    return found == m_outputs.end() ? 0 : found->second.next;
}

void RunOutputs::Add(const wxString& output, const wxString& written)
{
    Output& aimed = m_outputs[Key(output)];
    aimed.next = std::max(aimed.next, NumberTaken(output, written) + 1);
    Output& taken = m_outputs[Key(written)];
    // At least 1, since FirstNumber gives 0 for a name the run never took.
    taken.next = std::max(taken.next, 1);
    taken.written = true;
}

std::string RunOutputs::Key(const wxString& path)
{
    return (wxFileName::IsCaseSensitive() ? path : path.Lower()).utf8_string();
}
