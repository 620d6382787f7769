/*
 * Builds real About dialogs and checks their title, text lines, sizer order, painted pixels and
 * the way they end, as an ordinary dialog closed with OK and as a splash that closes by itself.
 * MakeAbout supplies a dialog with fixed texts, and Lines and LineWithText search its window tree.
 * A DialogHolder owns each dialog and destroys it when the test leaves its scope. The two modal
 * tests queue their work with CallAfter before ShowModal, because ShowModal does not return until
 * the dialog has ended.
 */
#include "aboutdialog.h"
#include "guitest.h"
#include "owncontrols.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <chrono>
#include <vector>

namespace {

// There is no parent window to destroy the dialog, so the caller owns the result and should put it
// in a DialogHolder.
AboutDialog* MakeAbout(const wxString& buildSuffix = "", const wxString& extraText = "")
{
    return new AboutDialog(nullptr, "Rowsmith", "Rowsmith 1.2.0", "Copyright (c) 2026 Tarrowin Software.",
                           "Licensed under the Rowsmith licence.", buildSuffix, extraText);
}

// Walks the tree depth first, so a line comes before those nested in it; `window` itself is not
// tested. The pointers are borrowed and die with the window.
std::vector<TransparentStaticText*> Lines(wxWindow* window)
{
    std::vector<TransparentStaticText*> lines;
    for (wxWindow* child : window->GetChildren()) {
        if (auto* line = dynamic_cast<TransparentStaticText*>(child)) lines.push_back(line);
        for (TransparentStaticText* inner : Lines(child)) lines.push_back(inner);
    }
    return lines;
}

// The label must match exactly, leading spaces included, as in "  Build: Linux-GTK". Gives the
// first match in the order of Lines, or null.
TransparentStaticText* LineWithText(wxWindow* window, const wxString& text)
{
    for (TransparentStaticText* line : Lines(window))
        if (line->GetLabel() == text) return line;
    return nullptr;
}

// Closes the dialog `window` once it has been destroyed in the test's scope.
struct Destroyer {
    // Destroy() on a top-level window leaves the deletion to idle time; PumpEvents runs idle
    // processing, so the dialog is gone before the next test.
    void operator()(wxWindow* window) const { window->Destroy(); PumpEvents(); }
};
using DialogHolder = std::unique_ptr<AboutDialog, Destroyer>;

TEST(AboutDialog, TitleAndBuildLine)
{
    const DialogHolder plain(MakeAbout());
    EXPECT_EQ(plain->GetTitle(), "About Rowsmith...");
    EXPECT_NE(LineWithText(plain.get(), "  Build: Linux-GTK"), nullptr);

    const DialogHolder suffixed(MakeAbout("-debug"));
    EXPECT_NE(LineWithText(suffixed.get(), "  Build: Linux-GTK-debug"), nullptr);
}

TEST(AboutDialog, ExtraLineStandsBetweenTheGridAndTheLicenceOnlyWhenGiven)
{
    const DialogHolder without(MakeAbout());
    wxSizer* sizer = without->FindWindow("ImagePanel")->GetSizer();
    ASSERT_NE(sizer, nullptr);
    EXPECT_EQ(sizer->GetItemCount(), 3u);
    EXPECT_EQ(sizer->GetItem(1)->GetWindow()->GetLabel(), "Licensed under the Rowsmith licence.");

    const DialogHolder with(MakeAbout("", "Made for testing."));
    sizer = with->FindWindow("ImagePanel")->GetSizer();
    // The extra text takes index 1 and moves the licence from 1 to 2. This is an assertion because
    // the lines below dereference both items.
    ASSERT_EQ(sizer->GetItemCount(), 4u);
    wxWindow* extra = sizer->GetItem(1)->GetWindow();
    EXPECT_EQ(extra->GetLabel(), "Made for testing.");
    EXPECT_TRUE(extra->HasFlag(wxALIGN_CENTRE_HORIZONTAL));
    EXPECT_EQ(sizer->GetItem(2)->GetWindow()->GetLabel(), "Licensed under the Rowsmith licence.");
}

TEST(AboutDialog, TextLinesShowTheBackgroundPictureAroundTheirLetters)
{
    const DialogHolder about(MakeAbout());
    ShowAndPaint(about.get());
    wxWindow* panel = about->FindWindow("ImagePanel");
    const wxImage shot = GrabClientArea(panel);
    const wxColour plain = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    // Adds the three channels, 765 at most: grey 60 gives 180 and is dark, grey 70 gives 210 and
    // is not.
    const auto isDark = [&](int x, int y) { return shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y) < 200; };
    EXPECT_TRUE(isDark(1, 1));
    EXPECT_TRUE(isDark(shot.GetWidth() - 2, shot.GetHeight() - 2)) << "the picture is stretched to the far corner";
    for (TransparentStaticText* line : Lines(about.get())) {
        // The position is relative to the line's parent, so it fits the grabbed picture for lines
        // placed directly on the panel. GetBottom() and GetRight() are inclusive, so the loops
        // leave out the last row and column.
        const wxRect rect = line->GetRect();
        int dark = 0, light = 0;
        for (int y = rect.y; y < rect.GetBottom(); ++y)
            for (int x = rect.x; x < rect.GetRight(); ++x) {
                const wxColour pixel(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
                ++(isDark(x, y) ? dark : light);
                ASSERT_NE(pixel, plain) << "'" << line->GetLabel() << "' paints a background at " << x << "," << y;
                ASSERT_NE(pixel, face) << "'" << line->GetLabel() << "' paints a background at " << x << "," << y;
            }
        EXPECT_GT(dark, light) << "'" << line->GetLabel() << "': mostly picture around thin letters";
        EXPECT_GT(light, 0) << "'" << line->GetLabel() << "': its text is drawn";
    }
}

TEST(AboutDialog, AboutModeEndsWithOkWhenOkIsPressed)
{
    const DialogHolder about(MakeAbout());
    auto* ok = wxDynamicCast(about->FindWindow(wxID_OK), wxButton);
    ASSERT_NE(ok, nullptr);
    bool okShown = false;
    // Runs inside ShowModal's event loop, when the dialog is up. `okShown` starts false, so the
    // test also fails if this never runs.
    about->CallAfter([&] {
        okShown = ok->IsShownOnScreen();
        wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
        press.SetEventObject(ok);
        ok->HandleWindowEvent(press);
    });
    // Must be alive during ShowModal: without it the hook in guitest.cpp throws on a modal dialog
    // that no test expects.
    RealModalDialogs real;
    EXPECT_EQ(about->ShowModal(), wxID_OK);
    EXPECT_TRUE(okShown);
}

TEST(AboutDialog, SplashHidesOkCentresItselfAndClosesAfterOneSecond)
{
    const DialogHolder splash(MakeAbout());
    // Has to be set before ShowModal, which is where the splash behaviour is observed.
    splash->m_splash = true;
    // Starts true so that a callback that never ran cannot pass for a hidden button.
    bool okShown = true;
    wxPoint centre, screenCentre;
    splash->CallAfter([&] {
        okShown = splash->FindWindow(wxID_OK)->IsShown();
        centre = splash->GetScreenRect().GetPosition() + splash->GetSize() / 2;
        const wxRect screen = wxDisplay(splash.get()).GetClientArea();
        screenCentre = screen.GetPosition() + screen.GetSize() / 2;
    });
    RealModalDialogs real;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(splash->ShowModal(), wxID_OK);
    // Covers the whole modal call, opening and closing included, hence the loose upper bound.
    const auto shownFor = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(okShown);
    EXPECT_NEAR(centre.x, screenCentre.x, 2);
    EXPECT_NEAR(centre.y, screenCentre.y, 2);
    // Closes by itself after its one-second timer, without any input.
    EXPECT_GE(shownFor, std::chrono::milliseconds(900));
    EXPECT_LT(shownFor, std::chrono::seconds(20));
}

} // namespace
