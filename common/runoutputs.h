#ifndef ROWSMITH_RUNOUTPUTS_H
#define ROWSMITH_RUNOUTPUTS_H

#include <wx/string.h>

#include <string>
#include <unordered_map>

// The outputs a run of many files has written, so that a later
// input of the run never replaces one of them: two inputs of the same name
// from different folders both convert, the later beside the earlier under a
// numbered name. Two spellings of one name where names ignore case are one
// output.
class RunOutputs {
public:
    // Whether an input converted earlier in the run wrote `output`, or
    // would have but for a file already there (then it took a numbered name).
    bool Has(const wxString& output) const;
    // Whether an input converted earlier in the run wrote the file `path`.
    bool Wrote(const wxString& path) const;
    // The first number worth trying for a numbered name of `output`
    // (tsFileCommon::NumberedFileName): the names below it were taken when
    // an earlier input of the run took one. 0 when the run took none.
    int FirstNumber(const wxString& output) const;
    // The input whose output was to be `output` wrote `written`: `output`
    // itself or one of its numbered names.
    void Add(const wxString& output, const wxString& written);

private:
    static std::string Key(const wxString& path);

    struct Output {
        // The number after the last of its numbered names the run took.
        int next = 0;
        // The run wrote this very name.
        bool written = false;
    };
    // Each output written, or aimed at by a file written under a numbered name.
    std::unordered_map<std::string, Output> m_outputs;
};

#endif
