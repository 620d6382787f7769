/*
 * Builds the about box, which can also act as a splash screen that closes itself after a second.
 * The constructor composes the build line, lays out the controls and creates an idle timer. When
 * the dialog is about to appear, OnInitDialog looks at `m_splash` and, if it is set, hides the OK
 * button and starts that timer, whose event ends the dialog through OnTimer. The flag starts as
 * false, so it has to be set between construction and showing to have an effect.
 */
#include "aboutdialog.h"

#include "owncontrols.h"
#include "programidentity.h"
#include "resources.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

namespace {

// Must stay above the event table: both are initialised at start-up in the order they are written,
// and the table takes over the id's value.
const int ID_TIMER = wxNewId();

// The platform and the character build, as the build line names them.
#ifdef __WXMSW__
const char* const kBuildPlatform = "Windows";
const char* const kBuildFlavour = "-unicode";
#else
const char* const kBuildPlatform = "Linux";
const char* const kBuildFlavour = "-GTK";
#endif

const wxColour kVersionColour(255, 255, 0);
const wxColour kBuildColour(200, 200, 0);
const wxColour kMakerColour(0, 128, 255);
const wxColour kLicenceColour(0, 187, 85);

// The names are resolved by the art providers registered at the time of the call, so these must be
// in place before the dialog is made. A name none of them knows gives an empty bitmap, not an
// error.
wxBitmap Picture(const char* name)
{
    return wxArtProvider::GetBitmap(name, wxART_OTHER);
}

// The face is left to the toolkit: only family, size and weight are asked for.
wxFont LineFont(int points, wxFontWeight weight)
{
    return wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, weight, false, wxEmptyString,
                  wxFONTENCODING_DEFAULT);
}

TransparentStaticText* MakeLine(wxWindow* parent, const wxString& text, const wxColour& colour, int points,
                                wxFontWeight weight, long alignment = 0)
{
    // The transparent style is meant to let the panel's picture show behind the text. The panel,
    // as parent, owns the line, so callers may drop the returned pointer.
    auto* line = new TransparentStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                                           wxTRANSPARENT_WINDOW | alignment, "staticText");
    line->SetForegroundColour(colour);
    line->SetFont(LineFont(points, weight));
    return line;
}

wxStaticBitmap* MakePicture(wxWindow* parent, const char* name, const wxSize& minSize)
{
    auto* picture = new wxStaticBitmap(parent, wxID_ANY, Picture(name), wxDefaultPosition, wxDefaultSize, 0);
    // A lower bound for the sizer: the cell keeps its room even when the bitmap is smaller.
    picture->SetMinSize(minSize);
    return picture;
}

} // namespace

wxBEGIN_EVENT_TABLE(AboutDialog, wxDialog)
    EVT_INIT_DIALOG(AboutDialog::OnInitDialog)
    EVT_TIMER(ID_TIMER, AboutDialog::OnTimer)
wxEND_EVENT_TABLE()

AboutDialog::AboutDialog(wxWindow* parent, wxString appName, wxString versionText, wxString noticeText,
                         wxString licenceText, wxString buildSuffix, wxString extraText)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog"),
      m_splash(false),
      m_versionLabel(nullptr),
      m_noticeLabel(nullptr),
      m_licenceLabel(nullptr),
      m_buildLabel(nullptr),
      m_panel(nullptr),
      m_timer(nullptr),
      m_okButton(nullptr),
      m_versionText(versionText),
      m_noticeText(noticeText),
      m_licenceText(licenceText),
      m_extraText(extraText)
{
    // Composed before CreateControls, which copies it into a label. On Windows it reads "  Build:
    // Windows-unicode" with the suffix attached directly, so a suffix brings its own separator.
    m_buildText << "  Build: " << kBuildPlatform << kBuildFlavour << buildSuffix;
    CreateControls();
    SetIcons(ProgramIcons());
    SetTitle("About " + appName + "...");
    // Made with this dialog as owner and the id from the event table, which is what routes its
    // event to OnTimer. It does not run until it is started.
    m_timer = new wxTimer(this, ID_TIMER);
}

AboutDialog::~AboutDialog()
{
    // After a splash has timed out the pointer is already null, and deleting null does nothing.
    // Otherwise the timer goes here, before the window that receives its events.
    delete m_timer;
    m_timer = nullptr;
    // A deleted child window takes itself off its parent's list, so the panel does not delete
    // these labels again. Lines without a member, such as the maker's name, are left to the panel.
    // The loop goes over the members' addresses so that it can null the members themselves.
    for (TransparentStaticText** label : {&m_licenceLabel, &m_versionLabel, &m_noticeLabel, &m_buildLabel}) {
        delete *label;
        *label = nullptr;
    }
}

void AboutDialog::CreateControls()
{
    auto* outerSizer = new wxBoxSizer(wxHORIZONTAL);
    m_panel = new wxImagePanel(this, _("ImagePanel"));
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    // Two columns and as many rows as needed, filled from left to right: the order of the Add
    // calls below puts the icon beside the titles and the logo beside the maker's lines.
    auto* grid = new wxFlexGridSizer(0, 2, 0, 0);
    grid->SetFlexibleDirection(wxBOTH);

    grid->Add(MakePicture(m_panel, "programiconbmp", wxSize(32, 32)), 0, wxALL | wxALIGN_CENTER, 15);

    auto* titleColumn = new wxBoxSizer(wxVERTICAL);
    m_versionLabel = MakeLine(m_panel, m_versionText, kVersionColour, 10, wxFONTWEIGHT_BOLD);
    titleColumn->Add(m_versionLabel, 0, wxTOP, 5);
    m_buildLabel = MakeLine(m_panel, m_buildText, kBuildColour, 6, wxFONTWEIGHT_NORMAL);
    titleColumn->Add(m_buildLabel, 0, wxTOP, 4);
    titleColumn->Layout();
    grid->Add(titleColumn, 0, wxALL, 10);

    grid->Add(MakePicture(m_panel, "logomark", wxSize(60, 62)), 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_HORIZONTAL, 20);

    auto* makerColumn = new wxBoxSizer(wxVERTICAL);
    makerColumn->Add(MakeLine(m_panel, identity::kMaker, kMakerColour, 8, wxFONTWEIGHT_BOLD), 0, wxBOTTOM, 5);
    makerColumn->Add(MakeLine(m_panel, identity::kMakerWebHost, kMakerColour, 8, wxFONTWEIGHT_NORMAL), 0, wxBOTTOM, 5);
    m_noticeLabel = MakeLine(m_panel, m_noticeText, kMakerColour, 8, wxFONTWEIGHT_NORMAL);
    makerColumn->Add(m_noticeLabel, 0, wxBOTTOM, 0);
    grid->Add(makerColumn, 1, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, 15);

    panelSizer->Add(grid, 0, wxTOP | wxRIGHT | wxALIGN_CENTER, 10);
    // Without extra text no line is added, so no empty row is left above the licence.
    if (!m_extraText.empty())
        panelSizer->Add(MakeLine(m_panel, m_extraText, kMakerColour, 8, wxFONTWEIGHT_NORMAL, wxALIGN_CENTRE), 1,
                        wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 5);
    m_licenceLabel = MakeLine(m_panel, m_licenceText, kLicenceColour, 8, wxFONTWEIGHT_NORMAL, wxALIGN_CENTRE);
    panelSizer->Add(m_licenceLabel, 1, wxALL | wxEXPAND, 10);

    // The standard id with an empty label gets the toolkit's own OK text, and wxDialog closes on
    // it without a handler here.
    m_okButton = new wxButton(m_panel, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
    auto* buttonRow = new wxStdDialogButtonSizer();
    buttonRow->AddButton(m_okButton);
    // Arranges the buttons in the platform's order, so it has to follow the last AddButton.
    buttonRow->Realize();
    panelSizer->Add(buttonRow, 1, wxALL | wxALIGN_CENTER, 10);

    m_panel->SetBitmap(Picture("aboutback"));
    m_panel->SetStretch(true);
    m_panel->SetSizer(panelSizer, true);
    m_panel->Layout();
    // Sizes are settled from the inside out: the panel is fitted to its finished content first,
    // then the dialog to the panel.
    panelSizer->Fit(m_panel);

    outerSizer->Add(m_panel, 1, wxALL | wxEXPAND, 0);
    SetSizer(outerSizer);
    Layout();
    outerSizer->Fit(this);
}

void AboutDialog::OnInitDialog(wxInitDialogEvent& event)
{
    if (m_splash) {
        m_okButton->Show(false);
        Centre(wxCENTRE_ON_SCREEN);
        // One shot of 1000 milliseconds. With the OK button hidden, this is what closes the
        // splash.
        m_timer->Start(1000, wxTIMER_ONE_SHOT);
    }
    // Lets the base class handle the event too, which is where wxWidgets transfers initial data to
    // the controls.
    event.Skip();
}

void AboutDialog::OnTimer(wxTimerEvent& event)
{
    m_timer->Stop();
    delete m_timer;
    // Nulled because the destructor deletes this pointer as well.
    m_timer = nullptr;
    // The same result as pressing OK, so a caller that shows the dialog modally need not tell the
    // two apart.
    EndDialog(wxID_OK);
    event.Skip();
}
