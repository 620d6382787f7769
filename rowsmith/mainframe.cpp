#include "mainframe.h"

#include "aboutdialog.h"
#include "batchprogress.h"
#include "batchresults.h"
#include "conversion.h"
#include "filedroptarget.h"
#include "folderwalk.h"
#include "optionsdialog.h"
#include "previewdialog.h"
#include "programinfo.h"
#include "resources.h"
#include "resultsbox.h"
#include "settingsstore.h"
#include "twxfilecommon.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/valgen.h>
#include <wx/valtext.h>

#include <algorithm>
#include <chrono>

const int ID_INPUT_BROWSE = wxNewId();
const int ID_OUTPUT_BROWSE = wxNewId();
const int ID_USE_INPUT_FOLDER = wxNewId();
// The two radio buttons must be consecutive: one range entry of the event table covers both.
const int ID_SIMPLE_ARRAY = wxNewId();
const int ID_NAMED_ARRAY = wxNewId();
const int ID_INPUT_BOX = wxNewId();
const int ID_OPEN_OUTPUT = wxNewId();
const int ID_OPTIONS = wxNewId();
const int ID_PREVIEW = wxNewId();
const int ID_LAST = wxNewId();
const int ID_ABOUT = ((ID_LAST + 16) / 16) * 16;

// clang-format off
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_MENU(wxID_EXIT, MainFrame::OnQuit)
    EVT_MENU(ID_ABOUT, MainFrame::OnAbout)
    EVT_BUTTON(ID_INPUT_BROWSE, MainFrame::OnInputFiles)
    EVT_BUTTON(ID_OUTPUT_BROWSE, MainFrame::OnOutputFolder)
    EVT_BUTTON(ID_USE_INPUT_FOLDER, MainFrame::OnInputFolder)
    EVT_BUTTON(ID_OPEN_OUTPUT, MainFrame::OnOpenOutputFolder)
    EVT_BUTTON(ID_OPTIONS, MainFrame::OnOptions)
    EVT_BUTTON(ID_PREVIEW, MainFrame::OnPreview)
    EVT_BUTTON(wxID_OK, MainFrame::OnOK)
    EVT_BUTTON(wxID_CANCEL, MainFrame::OnQuit)
    EVT_COMMAND_RANGE(ID_SIMPLE_ARRAY, ID_NAMED_ARRAY, wxEVT_RADIOBUTTON, MainFrame::OnArrayType)
    EVT_RADIOBUTTON(wxID_ANY, MainFrame::OnBatchChanged)
    EVT_CHECKBOX(wxID_ANY, MainFrame::OnBatchChanged)
    EVT_TEXT(wxID_ANY, MainFrame::OnBatchChanged)
    EVT_UPDATE_UI(wxID_OK, MainFrame::OnUpdateOK)
    EVT_UPDATE_UI(ID_OPEN_OUTPUT, MainFrame::OnUpdateOpenOutputFolder)
    EVT_UPDATE_UI(ID_PREVIEW, MainFrame::OnUpdatePreview)
    EVT_IDLE(MainFrame::OnIdle)
    EVT_CLOSE(MainFrame::OnClose)
    EVT_CHAR_HOOK(MainFrame::OnCharHook)
    EVT_MENU_OPEN(MainFrame::OnMenuOpen)
    EVT_MENU_CLOSE(MainFrame::OnMenuClose)
    EVT_SHOW(MainFrame::OnShow)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

const wxString csvWildcard = "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*||";

// A group box of `parent` whose controls are children of the box itself.
wxStaticBoxSizer* AddGroup(wxWindow* parent, wxSizer* content, const wxString& caption, int orient,
                           wxWindowID id = wxID_ANY)
{
    auto* group = new wxStaticBoxSizer(new wxStaticBox(parent, id, caption), orient);
    content->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    return group;
}

wxString OutputName(const wxString& inputPath)
{
    return tsFileCommon::RemoveExtension(tsFileCommon::GetNormalizedName(inputPath), wxEmptyString) + ".json";
}

// The console program's words for an input that is not there.
void InputNotFoundMessage(const wxString& path)
{
    wxLogError("***Input file not found.\n%s\n", path);
}

// Folder entries read in one idle step while folders are added: few enough
// that the window answers at once between the steps.
constexpr size_t kFolderEntriesPerStep = 200;

// The rows a preview shows: enough to see a file's shape, few enough to be
// made at once from any file.
constexpr std::size_t kPreviewRows = 50;

// A preview that takes longer than this (the whole of a large file is
// checked first) shows the progress display, whose Cancel stops it.
constexpr std::chrono::milliseconds kQuietPreview(400);

} // namespace

MainFrame::MainFrame()
    : m_panel(nullptr),
      m_inputBrowseButton(nullptr),
      m_inputFilesText(nullptr),
      m_outputBrowseButton(nullptr),
      m_outputFolderText(nullptr),
      m_openOutputButton(nullptr),
      m_keepDateCheck(nullptr),
      m_useInputFolderButton(nullptr),
      m_headerCheck(nullptr),
      m_simpleArrayRadio(nullptr),
      m_namedArrayRadio(nullptr),
      m_arrayNameText(nullptr),
      m_compactCheck(nullptr),
      m_optionsButton(nullptr),
      m_optionsSummaryText(nullptr),
      m_previewButton(nullptr),
      m_buttonSizer(nullptr),
      m_executeButton(nullptr),
      m_quitButton(nullptr),
      m_firstLineIsHeader(true),
      m_simpleArray(true),
      m_compactJSON(false),
      m_keepDateTime(false),
      m_arrayName("values"),
      m_includeSubfolders(false),
      m_openMenus(0),
      m_batchRun(false),
      m_outputIsInputFolder(false)
{
    const wxString& appName = ProgramInfo::Get().m_appName;
    if (!Create(nullptr, wxID_ANY, appName, wxDefaultPosition, wxDefaultSize,
                wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN))
        return;
    AddAboutCommand();
    CreateControls();
    SetIcons(ProgramIcons());
}

MainFrame::~MainFrame() = default;

#ifdef __WXMSW__
// The About command goes into the window's system menu, where Windows
// programs keep it.
void MainFrame::AddAboutCommand()
{
    wxMenu* menu = MSWGetSystemMenu();
    if (!menu) return;
    menu->AppendSeparator();
    menu->Append(ID_ABOUT, "&About " + ProgramInfo::Get().m_appName + "...");
}
#else
// GTK windows have no system menu: the About command goes where GTK users
// look for it, under Help in a menu bar.
void MainFrame::AddAboutCommand()
{
    auto* help = new wxMenu;
    help->Append(ID_ABOUT, "&About " + ProgramInfo::Get().m_appName + "...");
    auto* bar = new wxMenuBar;
    bar->Append(help, _("&Help"));
    SetMenuBar(bar);
}
#endif

void MainFrame::CreateControls()
{
    SetSizeHints(500, -1);
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    auto* content = new wxBoxSizer(wxVERTICAL);

    // '&' marks each control's Alt+letter; no two controls, nor the Help
    // menu, share a letter, so one press always acts.
    wxStaticBoxSizer* input = AddGroup(m_panel, content, _("Input Files:"), wxHORIZONTAL, ID_INPUT_BOX);
    wxStaticBox* inputBox = input->GetStaticBox();
    m_inputBrowseButton = new wxButton(inputBox, ID_INPUT_BROWSE, _("&Browse..."), wxDefaultPosition, wxDefaultSize, 0);
    input->Add(m_inputBrowseButton, 0, wxALL, 5);
    m_inputFilesText = new wxTextCtrl(inputBox, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                      wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    m_inputFilesText->SetMinSize(wxSize(-1, 100));
    input->Add(m_inputFilesText, 1, wxEXPAND | wxALL, 5);

    wxStaticBoxSizer* output = AddGroup(m_panel, content, _("Output Folder:"), wxVERTICAL);
    wxStaticBox* outputBox = output->GetStaticBox();
    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    m_outputBrowseButton = new wxButton(outputBox, ID_OUTPUT_BROWSE, _("Br&owse..."));
    // As tall as the folder field beside it.
    folderRow->Add(m_outputBrowseButton, 0, wxEXPAND | wxALL, 5);
    m_outputFolderText = new wxTextCtrl(outputBox, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                        wxTE_READONLY);
    folderRow->Add(m_outputFolderText, 1, wxEXPAND | wxALL, 5);
    m_openOutputButton = new wxButton(outputBox, ID_OPEN_OUTPUT, _("Open fol&der"));
    folderRow->Add(m_openOutputButton, 0, wxEXPAND | wxALL, 5);
    output->Add(folderRow, 1, wxEXPAND, 5);
    auto* optionRow = new wxBoxSizer(wxHORIZONTAL);
    m_keepDateCheck = new wxCheckBox(outputBox, wxID_ANY, _("&Keep input file 'last modified' date and time"));
    // The same 5 pixels in from the box as the check boxes of the other groups.
    optionRow->Add(m_keepDateCheck, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_useInputFolderButton = new wxButton(outputBox, ID_USE_INPUT_FOLDER, _("&Use current Input folder"));
    optionRow->Add(m_useInputFolderButton, 0, wxALL, 5);
    output->Add(optionRow, 1, wxEXPAND, 5);

    wxStaticBoxSizer* header = AddGroup(m_panel, content, _("CSV Headers:"), wxVERTICAL);
    m_headerCheck = new wxCheckBox(header->GetStaticBox(), wxID_ANY, _("&First line in CSV is a header line"));
    header->Add(m_headerCheck, 0, wxALL, 5);

    wxStaticBoxSizer* json = AddGroup(m_panel, content, _("JSON Format:"), wxVERTICAL);
    wxStaticBox* jsonBox = json->GetStaticBox();
    auto* arrayGrid = new wxFlexGridSizer(0, 2, 0, 0);
    arrayGrid->AddGrowableCol(1);
    arrayGrid->SetFlexibleDirection(wxBOTH);
    arrayGrid->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    m_simpleArrayRadio = new wxRadioButton(jsonBox, ID_SIMPLE_ARRAY, _("&Simple array"), wxDefaultPosition,
                                           wxDefaultSize, wxRB_GROUP);
    arrayGrid->Add(m_simpleArrayRadio, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    arrayGrid->Add(0, 0, 1, wxEXPAND, 5);
    m_namedArrayRadio = new wxRadioButton(jsonBox, ID_NAMED_ARRAY, _("&Named array:"));
    arrayGrid->Add(m_namedArrayRadio, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_arrayNameText = new wxTextCtrl(jsonBox, wxID_ANY, wxEmptyString);
    arrayGrid->Add(m_arrayNameText, 0, wxEXPAND | wxALL, 5);
    json->Add(arrayGrid, 0, wxEXPAND | wxBOTTOM, 5);
    m_compactCheck = new wxCheckBox(jsonBox, wxID_ANY, _("&Compact JSON format (no indents or new lines)"));
    json->Add(m_compactCheck, 0, wxALL, 5);

    // The options of the Options dialog not at their defaults, in one line.
    // The window keeps its size: a long line ends in an ellipsis, and its
    // tooltip gives the whole of it.
    m_optionsSummaryText = new wxStaticText(m_panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                            wxSize(-1, m_panel->GetCharHeight()),
                                            wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    content->Add(m_optionsSummaryText, 0, wxEXPAND | wxLEFT | wxRIGHT, 15);

    // The options and the preview sit before EXECUTE and QUIT, in the
    // order of the window and of Tab.
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    m_optionsButton = new wxButton(m_panel, ID_OPTIONS, _("O&ptions..."));
    buttonRow->Add(m_optionsButton, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    m_previewButton = new wxButton(m_panel, ID_PREVIEW, _("Pre&view"));
    buttonRow->Add(m_previewButton, 0, wxALIGN_CENTER_VERTICAL);
    m_buttonSizer = new wxStdDialogButtonSizer;
    m_executeButton = new wxButton(m_panel, wxID_OK, "&EXECUTE");
    m_buttonSizer->AddButton(m_executeButton);
    m_quitButton = new wxButton(m_panel, wxID_CANCEL, "&QUIT");
    m_buttonSizer->AddButton(m_quitButton);
    m_buttonSizer->Realize();
    // Enter runs the batch wherever the focus is, while EXECUTE is enabled;
    // after a run only once something has changed (OnCharHook).
    m_executeButton->SetDefault();
    buttonRow->Add(m_buttonSizer, 1, wxEXPAND);
    content->Add(buttonRow, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(content, 0, wxEXPAND | wxALL, 10);

    // Files and folders dropped anywhere on the window join the list. The
    // list needs a target of its own: GTK's text view takes drops itself.
    for (wxWindow* window : {static_cast<wxWindow*>(m_panel), static_cast<wxWindow*>(m_inputFilesText)})
        window->SetDropTarget(new FileDropTarget([this](const wxArrayString& paths) { AddInputs(paths); }));

    m_keepDateCheck->SetValidator(wxGenericValidator(&m_keepDateTime));
    m_headerCheck->SetValidator(wxGenericValidator(&m_firstLineIsHeader));
    m_arrayNameText->SetValidator(wxTextValidator(wxFILTER_NONE, &m_arrayName));
    m_compactCheck->SetValidator(wxGenericValidator(&m_compactJSON));

    const wxFont buttonFont = m_executeButton->GetFont().Bold();
    m_executeButton->SetFont(buttonFont);
    m_quitButton->SetFont(buttonFont);
    const wxFont controlFont = inputBox->GetFont();
    const wxFont captionFont = controlFont.Bold();
    for (wxStaticBoxSizer* group : {input, output, header, json}) {
        wxStaticBox* box = group->GetStaticBox();
        box->SetFont(captionFont);
        // GTK passes a box's font on to the controls inside it: only the caption is bold.
        for (wxWindow* control : box->GetChildren()) control->SetFont(controlFont);
    }

    m_panel->SetSizer(panelSizer);
    m_panel->Layout();
    panelSizer->Fit(m_panel);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(m_panel, 1, wxEXPAND | wxALL, 0);
    SetSizer(frameSizer);
    Layout();
    frameSizer->Fit(this);
    Centre(wxBOTH);

    m_headerCheck->SetValue(m_firstLineIsHeader);
    m_simpleArray = true;
    m_simpleArrayRadio->SetValue(true);
    m_arrayNameText->Disable();
}

void MainFrame::OnShow(wxShowEvent& event)
{
    if (event.IsShown()) {
        TransferDataToWindow();
        Raise();
        Refresh(true);
    }
    event.Skip();
}

void MainFrame::OnUpdateOK(wxUpdateUIEvent& WXUNUSED(event))
{
    TransferDataFromWindow();
    // A list still being filled is not a batch yet.
    m_executeButton->Enable(!m_outputFolder.empty() && !m_inputFiles.empty() && !m_folderWalk);
}

void MainFrame::OnUpdateOpenOutputFolder(wxUpdateUIEvent& event)
{
    event.Enable(!m_outputFolder.empty() && wxDirExists(m_outputFolder));
}

void MainFrame::OnOpenOutputFolder(wxCommandEvent& WXUNUSED(event))
{
    OpenInFileManager(this, m_outputFolder);
}

void MainFrame::OnArrayType(wxCommandEvent& event)
{
    m_arrayNameText->Disable();
    if (event.GetId() == ID_SIMPLE_ARRAY) {
        m_simpleArray = true;
    } else if (event.GetId() == ID_NAMED_ARRAY) {
        m_simpleArray = false;
        m_arrayNameText->Enable();
    }
    event.Skip();
}

// Files, folder and options as they stand have not been run yet.
void MainFrame::OnBatchChanged(wxCommandEvent& event)
{
    m_batchRun = false;
    event.Skip();
}

void MainFrame::OnInputFiles(wxCommandEvent& WXUNUSED(event))
{
    TransferDataFromWindow();
    // The previous choice is gone even if the chooser is dismissed, and so
    // are folders still being added.
    m_folderWalk.reset();
    m_inputFiles.Clear();
    m_inputFilesText->Clear();
    if (m_inputFolder.empty()) m_inputFolder = wxFileName::GetCwd();
    m_inputFolder = tsFileCommon::GetExistingFolder(m_inputFolder);
    if (tsFileCommon::SelectInputFiles(this, m_inputFolder, csvWildcard, m_inputFiles, _("Select CSV Files..."), true) ==
        wxID_OK) {
        ShowInputFiles();
        if (m_outputFolder.empty()) {
            m_outputFolder = m_inputFolder;
            m_outputFolderText->SetValue(m_outputFolder);
        }
    }
    ShowInputCount();
    FocusExecuteWhenReady();
}

void MainFrame::AddInputs(const wxArrayString& paths)
{
    if (paths.empty()) return;
    wxArrayString files;
    wxString firstPath;
    for (const wxString& path : paths) {
        wxFileName name(path);
        name.MakeAbsolute();
        const wxString fullPath = name.GetFullPath();
        if (firstPath.empty()) firstPath = fullPath;
        if (!wxDirExists(fullPath)) {
            // Whatever is not a folder goes into the batch as given: the
            // conversion, not the list, tells whether it is a CSV file. A
            // file that is not there may come before the run, but the user
            // is told at once.
            if (!wxFileName::Exists(fullPath, wxFILE_EXISTS_ANY)) InputNotFoundMessage(fullPath);
            files.Add(fullPath);
            continue;
        }
        if (!m_folderWalk) m_folderWalk = std::make_unique<FolderWalk>(m_includeSubfolders);
        m_folderWalk->Add(fullPath);
    }
    // As after a choice in the chooser: the next one opens where these came
    // from, and an unset output folder becomes that folder.
    m_inputFolder = wxDirExists(firstPath) ? firstPath : wxFileName(firstPath).GetPath(wxPATH_GET_VOLUME);
    if (m_outputFolder.empty()) {
        m_outputFolder = m_inputFolder;
        m_outputFolderText->SetValue(m_outputFolder);
    }
    MergeInputs(files);
    ShowInputFiles();
    ShowInputCount();
    FocusExecuteWhenReady();
}

void MainFrame::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    if (!m_folderWalk) return;
    wxArrayString found;
    const bool more = m_folderWalk->Step(kFolderEntriesPerStep, found);
    MergeInputs(found);
    if (more) {
        ShowInputCount();
        event.RequestMore();
        return;
    }
    m_folderWalk.reset();
    ShowInputFiles();
    ShowInputCount();
    FocusExecuteWhenReady();
}

void MainFrame::MergeInputs(const wxArrayString& paths)
{
    const size_t before = m_inputFiles.size();
    for (const wxString& path : paths) m_inputFiles.Add(path);
    // The same order as the chooser's sorted choice.
    std::sort(m_inputFiles.begin() + before, m_inputFiles.end());
    std::inplace_merge(m_inputFiles.begin(), m_inputFiles.begin() + before, m_inputFiles.end());
    const size_t unique = std::unique(m_inputFiles.begin(), m_inputFiles.end()) - m_inputFiles.begin();
    if (unique < m_inputFiles.size()) m_inputFiles.RemoveAt(unique, m_inputFiles.size() - unique);
}

void MainFrame::ShowInputCount()
{
    const int count = static_cast<int>(m_inputFiles.size());
    wxString label = "Input Files:";
    if (m_folderWalk)
        label = wxString::Format("Input Files: (%i selected, adding more...)", count);
    else if (count > 0)
        label = wxString::Format("Input Files: (%i selected)", count);
    FindWindow(ID_INPUT_BOX)->SetLabel(label);
}

// After a choice, or files added by a drop or on the command line, Enter runs
// the batch, as the default button promises: left on Browse, the focus would
// have Enter open the chooser again.
void MainFrame::FocusExecuteWhenReady()
{
    m_executeButton->UpdateWindowUI();
    if (m_executeButton->IsEnabled()) m_executeButton->SetFocus();
}

void MainFrame::ShowInputFiles()
{
    wxString list;
    for (const wxString& path : m_inputFiles) list << path << '\n';
    m_inputFilesText->SetValue(list);
    // GTK draws multi-line text flush against the field's left edge, and
    // takes no margin for it: an indent (in tenths of a millimetre) gives it
    // the inset of the one-line fields.
    wxTextAttr inset;
    inset.SetLeftIndent(21);
    m_inputFilesText->SetStyle(0, m_inputFilesText->GetLastPosition(), inset);
}

void MainFrame::OnOutputFolder(wxCommandEvent& WXUNUSED(event))
{
    TransferDataFromWindow();
    // The chooser works on a copy: a dismissed chooser must leave the folder
    // that is shown, and written to, exactly as it was.
    wxString folder = m_outputFolder;
    if (folder.empty()) folder = m_inputFolder;
    if (folder.empty()) folder = wxFileName::GetCwd();
    if (tsFileCommon::SelectFolder(this, _("Choose JSON Output Folder..."), folder, false) != wxID_OK) return;
    m_outputFolder = folder;
    m_outputIsInputFolder = false;
    m_outputFolderText->SetValue(m_outputFolder);
    FocusExecuteWhenReady();
}

void MainFrame::OnInputFolder(wxCommandEvent& WXUNUSED(event))
{
    if (m_inputFiles.empty()) return;
    m_outputFolder = tsFileCommon::GetExistingFolder(wxFileName(m_inputFiles[0]).GetPath(wxPATH_GET_VOLUME));
    m_outputFolderText->SetValue(m_outputFolder);
    m_outputIsInputFolder = true;
}

void MainFrame::RememberSettings(std::unique_ptr<SettingsStore> settings)
{
    m_settings = std::move(settings);
    m_settings->Bind("Folders/Input", m_inputFolder);
    m_settings->Bind("Folders/Output", m_outputFolder);
    m_settings->Bind("Folders/OutputIsInputFolder", m_outputIsInputFolder);
    m_settings->Bind("Options/FirstLineIsHeader", m_firstLineIsHeader);
    m_settings->Bind("Options/SimpleArray", m_simpleArray);
    m_settings->Bind("Options/ArrayName", m_arrayName);
    m_settings->Bind("Options/CompactJSON", m_compactJSON);
    m_settings->Bind("Options/KeepDateTime", m_keepDateTime);
    m_settings->Bind("Options/Separator", m_moreOptions.separator, SeparatorWords());
    m_settings->Bind("Options/Encoding", m_moreOptions.encoding, EncodingWords());
    m_settings->Bind("Options/JsonLines", m_moreOptions.jsonLines);
    m_settings->Bind("Options/KeepOrder", m_moreOptions.keepOrder);
    m_settings->Bind("Options/Typing", m_moreOptions.typing, TypingWords());
    m_settings->Bind("Options/EmptyAsNull", m_moreOptions.emptyAsNull);
    m_settings->Bind("Options/ByteOrderMark", m_moreOptions.byteOrderMark);
    m_settings->Bind("Folders/IncludeSubfolders", m_includeSubfolders);
    m_settings->Load();
    ShowRestoredSettings();
}

void MainFrame::ShowRestoredSettings()
{
    // A folder deleted since gives way to its nearest existing parent, as
    // in the choosers.
    if (!m_inputFolder.empty()) m_inputFolder = tsFileCommon::GetExistingFolder(m_inputFolder);
    if (m_outputIsInputFolder)
        m_outputFolder.clear();
    else if (!m_outputFolder.empty())
        m_outputFolder = tsFileCommon::GetExistingFolder(m_outputFolder);
    m_outputFolderText->SetValue(m_outputFolder);
    m_simpleArrayRadio->SetValue(m_simpleArray);
    m_namedArrayRadio->SetValue(!m_simpleArray);
    m_arrayNameText->Enable(!m_simpleArray);
    ShowOptionsSummary();
    TransferDataToWindow();
}

void MainFrame::OnOptions(wxCommandEvent& WXUNUSED(event))
{
    OptionsDialog dialog(this, m_moreOptions, m_includeSubfolders);
    if (dialog.ShowModal() != wxID_OK) return;
    dialog.TakeChoices(m_moreOptions, m_includeSubfolders);
    ShowOptionsSummary();
    m_batchRun = false;
}

void MainFrame::ShowOptionsSummary()
{
    const wxString summary = OptionsSummary(m_moreOptions, m_includeSubfolders);
    m_optionsSummaryText->SetLabel(summary);
    m_optionsSummaryText->SetToolTip(summary);
}

void MainFrame::OnUpdatePreview(wxUpdateUIEvent& event)
{
    // A list still being filled is not shown yet: its lines are not its files.
    event.Enable(!m_inputFiles.empty() && !m_folderWalk);
}

void MainFrame::OnPreview(wxCommandEvent& WXUNUSED(event))
{
    TransferDataFromWindow();
    const wxString path = PreviewedFile();
    ConversionPreview preview;
    {
        wxBusyCursor busy(&ProgramInfo::Get().m_busyCursor);
        std::unique_ptr<BatchProgress> progress;
        const auto start = std::chrono::steady_clock::now();
        const ProgressCallback showProgress = [&](std::uint64_t done, std::uint64_t size) {
            if (!progress && std::chrono::steady_clock::now() - start < kQuietPreview) return true;
            if (!progress) progress = BatchProgress::Create(this, wxArrayString(1, &path));
            progress->Update(0, done, size);
            return !progress->WasCancelled();
        };
        preview = tsConversion::Preview(path, Options(), kPreviewRows, showProgress);
    }
    if (preview.result == ConversionResult::Stopped) return;
    PreviewDialog dialog(this, path, preview, kPreviewRows);
    dialog.ShowModal();
}

const wxString& MainFrame::PreviewedFile() const
{
    long column = 0;
    long line = 0;
    m_inputFilesText->PositionToXY(m_inputFilesText->GetInsertionPoint(), &column, &line);
    const size_t last = m_inputFiles.size() - 1;
    return m_inputFiles[std::min(static_cast<size_t>(std::max(line, 0L)), last)];
}

void MainFrame::OnAbout(wxCommandEvent& WXUNUSED(event))
{
    const ProgramInfo& app = ProgramInfo::Get();
    AboutDialog about(this, app.m_appName, app.m_versionText, app.m_noticeText, app.m_licenceText,
                      app.m_buildSuffix, app.m_extraText);
    about.ShowModal();
}

void MainFrame::OnQuit(wxCommandEvent& WXUNUSED(event))
{
    Close(false);
}

void MainFrame::OnClose(wxCloseEvent& event)
{
    if (m_settings) {
        TransferDataFromWindow();
        m_settings->Save();
    }
    event.Skip();
}

void MainFrame::OnCharHook(wxKeyEvent& event)
{
    // After a run Enter goes no further than a button that has the focus:
    // pressed again to clear the run's message boxes, it would start the
    // same batch again, whose prompt takes the next Enter as Yes.
    const int key = event.GetKeyCode();
    if (m_batchRun && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !wxDynamicCast(FindFocus(), wxButton)) return;
    // Escape in an open menu is the menu's: it closes the menu, not the window.
    // Posted, not called: the window must not be destroyed inside its own key handling.
    if (key == WXK_ESCAPE && IsEnabled() && m_openMenus == 0) {
        wxCommandEvent quit(wxEVT_MENU, wxID_EXIT);
        wxPostEvent(this, quit);
        return;
    }
    event.Skip();
}

void MainFrame::OnMenuOpen(wxMenuEvent& event)
{
    ++m_openMenus;
    event.Skip();
}

void MainFrame::OnMenuClose(wxMenuEvent& event)
{
    if (m_openMenus > 0) --m_openMenus;
    event.Skip();
}

void MainFrame::OnOK(wxCommandEvent& WXUNUSED(event))
{
    TransferDataFromWindow();
    // The progress dialog disables this window, and GTK then takes the focus
    // from the control that had it and leaves it with none.
    wxWindow* hadFocus = FindFocus();
    // Nothing logged is shown before the loop ends: the overwrite prompt's
    // event loop goes idle, and a message box shown from there would cover
    // the prompt and take the Enter meant for it.
    wxLog::Suspend();
    wxBeginBusyCursor(&ProgramInfo::Get().m_busyCursor);
    const int total = static_cast<int>(m_inputFiles.size());
    std::unique_ptr<BatchProgress> progress = BatchProgress::Create(this, m_inputFiles);
    BatchResults results(m_outputFolder);
    bool applyToAll = false;
    int answer = wxID_YES;
    RunOutputs written;
    int next = 0;
    for (; next < total; ++next) {
        progress->Update(next, 0, 0);
        if (progress->WasCancelled()) break;
        results.Add(ConvertFile(next, *progress, applyToAll, answer, written));
    }
    // Files that Cancel kept from starting are stopped too.
    for (; next < total; ++next) results.Add({m_inputFiles[next], wxString(), FileOutcome::Stopped, {}});
    progress.reset();
    m_batchRun = true;
    ReturnFocusAfterRun(hadFocus);
    wxEndBusyCursor();
    wxLog::Resume();
    // The errors of the run come first, together; the summary follows once idle.
    wxLog::FlushActive();
    wxLogger summary(wxLOG_Message, __FILE__, __LINE__, __WXFUNCTION__, wxLOG_COMPONENT);
    results.AttachTo(summary).Log("Converted %i out of %i files.\n", results.Converted(), total);
    wxBell();
}

// The control that had the focus before the run gets it back; EXECUTE does
// not, so that a key pressed after the run starts nothing by itself: the
// output folder's field takes it then, a field that takes no key of its
// own and that Tab leaves (the file list keeps Tab).
void MainFrame::ReturnFocusAfterRun(wxWindow* hadFocus)
{
    const bool giveBack = hadFocus && hadFocus != m_executeButton && IsDescendant(hadFocus) && hadFocus->IsEnabled();
    (giveBack ? hadFocus : m_outputFolderText)->SetFocus();
}

FileResult MainFrame::ConvertFile(int index, BatchProgress& progress, bool& applyToAll, int& answer,
                                  RunOutputs& written)
{
    const wxString& inputPath = m_inputFiles[index];
    wxFileName output(m_outputFolder, OutputName(inputPath));
    FileResult result{inputPath, output.GetFullPath(), FileOutcome::Failed, {}};
    if (!wxFileName::Exists(inputPath, wxFILE_EXISTS_ANY)) {
        InputNotFoundMessage(inputPath);
        result.reason = "input file not found";
        return result;
    }
    if (tsFileCommon::IsSameFile(inputPath, output.GetFullPath())) {
        wxLogError("Error - The output file would overwrite the input file:\n%s", output.GetFullPath());
        return result;
    }
    // An input of the same name from another folder has written this output
    // in this run: this one is kept beside it under a numbered name, without
    // a prompt and whatever a to-all answer says, so that both convert.
    const bool writtenInThisRun = written.Has(output.GetFullPath());
    if (!writtenInThisRun && !applyToAll) {
        answer = wxID_YES;
        if (output.FileExists()) {
            if (!DecideOverwrite(output, progress, applyToAll, answer)) return result;
            // A Cancel that came while the prompt was up starts nothing more.
            if (progress.WasCancelled()) {
                result.outcome = FileOutcome::Stopped;
                return result;
            }
        }
    }
    const int fileAnswer = writtenInThisRun ? wxID_DUPLICATE : answer;
    if (fileAnswer != wxID_YES && fileAnswer != wxID_DUPLICATE) {
        result.outcome = FileOutcome::Skipped;
        return result;
    }
    ConversionOptions options = Options();
    // Kept files: the new one takes its numbered name once it is complete.
    options.overwrite = fileAnswer == wxID_YES;
    wxFileName numbered(output);
    if (!options.overwrite && !tsFileCommon::MakeNumberedFileName(numbered)) {
        wxLogError("Error saving to duplicate file name:\n%s", output.GetFullPath());
        return result;
    }

    // The display moves and takes Cancel while the file is converted; a
    // stopped file leaves any old output as it was and is not counted.
    const ProgressCallback showProgress = [&](std::uint64_t done, std::uint64_t size) {
        progress.Update(index, done, size);
        return !progress.WasCancelled();
    };
    result.report = tsConversion::ConvertFile(inputPath, output.GetFullPath(), options, showProgress);
    result.outcome = OutcomeOf(result.report.result);
    if (result.outcome == FileOutcome::Converted) written.Add(output.GetFullPath(), result.report.outputPath);
    return result;
}

ConversionOptions MainFrame::Options() const
{
    ConversionOptions options = m_moreOptions;
    options.firstLineIsHeader = m_firstLineIsHeader;
    options.simpleArray = m_simpleArray;
    options.arrayName = m_arrayName;
    options.compactJSON = m_compactJSON;
    options.keepDateTime = m_keepDateTime;
    return options;
}

bool MainFrame::DecideOverwrite(const wxFileName& output, BatchProgress& progress, bool& applyToAll, int& answer)
{
    if (!tsFileCommon::CanWriteFile(output)) return false;
    // The prompt wants the normal arrow, not the busy cursor.
    wxEndBusyCursor();
    answer = tsFileCommon::AskOverwrite(this, output.GetFullPath(), false, true, &applyToAll);
    // The window manager hands the focus back to the prompt's parent, this
    // disabled window, where no key reaches Cancel.
    progress.Activate();
    wxBeginBusyCursor(&ProgramInfo::Get().m_busyCursor);
    return true;
}
