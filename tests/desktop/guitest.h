#ifndef ROWSMITH_TESTS_GUITEST_H
#define ROWSMITH_TESTS_GUITEST_H

// Support for the desktop tests: link `gui_test_support` (it brings main)
// and include this header instead of <wx/testing.h>.
//
// - main() starts the toolkit with a test application object, installs the
//   program's pictures and runs every test on the GUI thread. It needs a
//   display: CTest runs the programs under `xvfb-run -a`.
// - Modal dialogs: answer them with wxTEST_DIALOG(code, wxExpectModal<...>(...)).
//   A dialog that does not come, or one that comes unexpectedly, fails the
//   test with an exception instead of hanging on the toolkit's assert box.
//   Outside wxTEST_DIALOG every modal dialog fails the test the same way,
//   unless the test holds a RealModalDialogs object (e.g. to let a dialog
//   run its own timer).
// - Toolkit asserts fail the current test. Logged messages go to standard
//   error unless a test installs its own log target.
// - A watchdog ends the whole program with a message when one test runs
//   longer than ROWSMITH_GUI_TEST_TIMEOUT seconds (default 60).
// - Pixels: ShowAndPaint puts a window on screen, GrabClientArea reads back
//   what the display shows. CTest runs the desktop tests one at a time, so
//   no other test's window covers them.

#include "support/shell.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/string.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

class WXDLLIMPEXP_FWD_CORE wxWindow;

class GuiTestFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The wxTEST_DIALOG hook: reports failures by throwing GuiTestFailure.
class ThrowingModalHook;
#define wxTEST_DIALOG_HOOK_CLASS ThrowingModalHook
#include <wx/testing.h>

class ThrowingModalHook : public wxTestingModalHook {
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    void ReportFailure(const wxString& message) override;
};

// While one of these lives, modal dialogs outside wxTEST_DIALOG really run.
class RealModalDialogs {
public:
    RealModalDialogs();
    ~RealModalDialogs();
    RealModalDialogs(const RealModalDialogs&) = delete;
    RealModalDialogs& operator=(const RealModalDialogs&) = delete;
};

// Handles pending events, window-system messages and idle-time work (such
// as deleting windows closed with Destroy()).
void PumpEvents();

// Pumps events until `condition` holds; false when `timeout` passed first.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Shows `window`, raises it and waits until it has been drawn on screen.
void ShowAndPaint(wxWindow* window);

// What the screen shows of `window`'s client area, one pixel per pixel.
wxImage GrabClientArea(wxWindow* window);

// Result of a shell command: its exit status and what it wrote to standard
// output and standard error.
struct CommandResult {
    int status;
    std::string output;
};

// Runs `command` with /bin/sh.
CommandResult RunCommand(const std::string& command);

// Runs `command` with /bin/sh as the unprivileged user 65534 (nobody), so
// that permission checks apply even when the tests run as root.
CommandResult RunAsUnprivilegedUser(const std::string& command);

// A copy of `program` in `folder`, from where the unprivileged user can run
// it: the build tree may lie in a folder that only root may enter.
std::string CopyForUnprivilegedUser(const std::string& program, const std::filesystem::path& folder);

// A fresh folder per test (see TempDirTest), with paths as the toolkit's strings.
class TempFolderTest : public TempDirTest {
protected:
    wxString WxPath(const std::string& name) const { return wxString::FromUTF8(Path(name).string()); }
};

#endif
