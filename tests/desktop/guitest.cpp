#include "guitest.h"

#include "lsansuppressions.h"
#include "resources.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// Last: the X headers define macros that clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// LeakSanitizer asks for these when it looks for leaks at exit: reports of
// libraries below the toolkit that keep memory for good (tests/lsan.supp).
extern "C" const char* __lsan_default_suppressions()
{
    return kLsanSuppressions;
}

void ThrowingModalHook::ReportFailure(const wxString& message)
{
    throw GuiTestFailure(message.utf8_string());
}

namespace {

std::atomic<int> realModalDialogs{0};

// Fails every modal dialog that no wxTEST_DIALOG expects, so that a test
// cannot sit waiting for a click that never comes.
class UnexpectedDialogHook : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        if (realModalDialogs > 0) return wxID_NONE;
        wxString what = "\"" + dialog->GetTitle() + "\"";
        if (auto* message = dynamic_cast<wxMessageDialog*>(dialog)) what += " saying \"" + message->GetMessage() + "\"";
        throw GuiTestFailure("Unexpected modal dialog " + what.utf8_string() + " (answer it with wxTEST_DIALOG)");
    }
    void Exit(wxDialog*) override {}
};

// Ends the program when a single test runs too long: a hung GUI test would
// otherwise stall the whole run until CTest kills it without a word.
// Destroying it stops and joins its thread, so the thread never outlives it.
class Watchdog : public ::testing::EmptyTestEventListener {
public:
    explicit Watchdog(int seconds) : m_limit(seconds), m_thread([this] { Watch(); }) {}
    ~Watchdog() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

private:
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_test = std::string(test.test_suite_name()) + "." + test.name();
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        m_running = true;
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }

    void Watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stopping; })) {
            if (m_running && std::chrono::steady_clock::now() > m_deadline) {
                std::fprintf(stderr, "\nWatchdog: %s still running after %d s; ending the test program.\n",
                             m_test.c_str(), static_cast<int>(m_limit.count()));
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_test;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_running = false;
    bool m_stopping = false;
    // Last: it starts running Watch() as soon as it is made.
    std::thread m_thread;
};

void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message)
{
    ADD_FAILURE_AT(file.utf8_str(), line) << "Toolkit assert in " << function.utf8_string() << ": "
                                          << condition.utf8_string() << " " << message.utf8_string();
}

class GuiTestApp : public wxApp {
public:
    bool OnInit() override { return true; }

    // An exception that leaves an event handler (a failed dialog
    // expectation inside a click, say) fails the running test.
    bool OnExceptionInMainLoop() override
    {
        try {
            throw;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "Exception in an event handler: " << error.what();
        } catch (...) {
            ADD_FAILURE() << "Unknown exception in an event handler";
        }
        return true;
    }
};

int WatchdogSeconds()
{
    const char* text = std::getenv("ROWSMITH_GUI_TEST_TIMEOUT");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

int RunGuiTests(int argc, char** argv)
{
    wxApp::SetInstance(new GuiTestApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "Cannot start the GUI toolkit (no display? run under xvfb-run -a)\n");
        return 2;
    }
    int result = 2;
    if (wxTheApp->CallOnInit()) {
        wxSetAssertHandler(FailOnAssert);
        delete wxLog::SetActiveTarget(new wxLogStderr);
        InstallProgramResources();
        UnexpectedDialogHook unexpectedDialogs;
        unexpectedDialogs.Register();
        // Taken back from GoogleTest after the run, so that it ends here and
        // not among the destructors at exit.
        auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
        auto* watchdog = new Watchdog(WatchdogSeconds());
        listeners.Append(watchdog);
        result = RUN_ALL_TESTS();
        delete listeners.Release(watchdog);
        unexpectedDialogs.Unregister();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return result;
}

} // namespace

RealModalDialogs::RealModalDialogs() { ++realModalDialogs; }
RealModalDialogs::~RealModalDialogs() { --realModalDialogs; }

void PumpEvents()
{
    for (int round = 0; round < 5; ++round) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        // Idle time is when windows closed with Destroy() really go away.
        wxTheApp->ProcessIdle();
    }
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ShowAndPaint(wxWindow* window)
{
    window->Show();
    window->Raise();
    ASSERT_TRUE(WaitUntil([window] { return window->IsShownOnScreen(); })) << "window never appeared";
    // The X server draws asynchronously: give it a moment after the paint.
    for (int round = 0; round < 3; ++round) {
        window->Refresh();
        window->Update();
        PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Read from the X server directly: the toolkit's screen device context keeps
// showing what it saw the first time.
wxImage GrabClientArea(wxWindow* window)
{
    const wxSize size = window->GetClientSize();
    const wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
    wxImage shot(size.x, size.y);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return shot;
    XImage* pixels = XGetImage(display, DefaultRootWindow(display), origin.x, origin.y, size.x, size.y, AllPlanes,
                               ZPixmap);
    if (pixels) {
        const auto channel = [](unsigned long pixel, unsigned long mask) {
            while (mask && !(mask & 1)) {
                mask >>= 1;
                pixel >>= 1;
            }
            return static_cast<unsigned char>(mask ? (pixel & mask) * 255 / mask : 0);
        };
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const unsigned long pixel = XGetPixel(pixels, x, y);
                shot.SetRGB(x, y, channel(pixel, pixels->red_mask), channel(pixel, pixels->green_mask),
                            channel(pixel, pixels->blue_mask));
            }
        XDestroyImage(pixels);
    }
    XCloseDisplay(display);
    return shot;
}

CommandResult RunCommand(const std::string& command)
{
    CommandResult result{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[512];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, count);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

CommandResult RunAsUnprivilegedUser(const std::string& command)
{
    return RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups /bin/sh -c " + ShellQuote(command));
}

std::string CopyForUnprivilegedUser(const std::string& program, const std::filesystem::path& folder)
{
    const std::filesystem::path copy = folder / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copy.string();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery at build time only lists the tests: it needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    return RunGuiTests(argc, argv);
}
