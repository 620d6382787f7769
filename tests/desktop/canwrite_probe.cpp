// Runs tsFileCommon::CanWriteFile on its one argument, so that tests can make
// the check as another user: exit status 0 when writable, 1 when not, with
// the logged message on standard error.
#include "twxfilecommon.h"

#include <wx/init.h>
#include <wx/log.h>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 2;
    delete wxLog::SetActiveTarget(new wxLogStderr);
    const bool writable = tsFileCommon::CanWriteFile(wxFileName(wxString::FromUTF8(argv[1])));
    wxLog::FlushActive();
    return writable ? 0 : 1;
}
