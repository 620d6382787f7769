/*
 * Lets the user edit the conversion options through static lists, one for each option chosen by
 * wxChoice. The constructor fills each wxChoice in the order of its list, so a selection index is
 * also an index into that list, and TakeChoices turns it back into a value. OptionsSummary reads
 * the same lists and mentions only what is not the first entry; the functions ending in Words pair
 * the saved words with the values. The dialog keeps no copy of the options: its controls hold the
 * state until the caller asks for it with TakeChoices.
 */
#include "optionsdialog.h"

#include "textdecode.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

// One value a choice offers: the word it is saved as, its label in the
// dialog, and what the summary line says of it. The first of a list is
// the default.
template <typename T>
struct Choice {
    T value;
    wxString word;
    wxString label;
    wxString summary;
};

const std::vector<Choice<char>>& Separators()
{
    // Built on the first call, with the labels translated then; a language set afterwards does not
    // change them. The other lists work the same way.
    static const std::vector<Choice<char>> choices = {
        {',', "comma", _("Comma ( , )"), ""},
        {';', "semicolon", _("Semicolon ( ; )"), _("semicolon separator")},
        {'\t', "tab", _("Tab"), _("tab separator")},
        {'|', "pipe", _("Pipe ( | )"), _("pipe separator")},
        {kDetectSeparator, "detect", _("Detect from the file"), _("separator detected")},
    };
    return choices;
}

const std::vector<Choice<wxString>>& Encodings()
{
    // Detection stays first, as the default. Each name in kBuiltInEncodings serves as value, word
    // and label, so a name added there also appears in the dialog, in EncodingWords and in the
    // summary.
    static const std::vector<Choice<wxString>> choices = [] {
        std::vector<Choice<wxString>> list = {
            {wxString(), "detect", _("Detect (byte-order mark, else UTF-8, else single-byte)"), ""}};
        for (const char* name : kBuiltInEncodings) list.push_back({name, name, name, wxString::Format(_("read as %s"), name)});
        return list;
    }();
    return choices;
}

const std::vector<Choice<bool>>& Layouts()
{
    static const std::vector<Choice<bool>> choices = {
        {false, "", _("A JSON array"), ""},
        {true, "", _("JSON Lines (each row on a line of its own)"), _("JSON Lines")},
    };
    return choices;
}

const std::vector<Choice<bool>>& MemberOrders()
{
    static const std::vector<Choice<bool>> choices = {
        {false, "", _("By name"), ""},
        {true, "", _("As in the file"), _("members in file order")},
    };
    return choices;
}

const std::vector<Choice<Typing>>& Typings()
{
    static const std::vector<Choice<Typing>> choices = {
        {Typing::Standard, "standard", _("Standard (numbers as numbers)"), ""},
        {Typing::Exact, "exact", _("Exact (a number only where JSON keeps it as written)"), _("exact numbers")},
        {Typing::Text, "text", _("All text (no numbers)"), _("all text")},
    };
    return choices;
}

const std::vector<Choice<bool>>& EmptyFields()
{
    static const std::vector<Choice<bool>> choices = {
        {false, "", _("Empty text (\"\")"), ""},
        {true, "", _("null"), _("empty fields null")},
    };
    return choices;
}

// The position of `value` in the list: '|' gives 3 among the separators. A value that is not
// listed gives 0, so it is shown as the default and the summary does not mention it.
template <typename T>
std::size_t IndexOf(const std::vector<Choice<T>>& choices, const T& value)
{
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].value == value) return i;
    return 0;
}

template <typename T>
std::vector<std::pair<wxString, T>> WordsOf(const std::vector<Choice<T>>& choices)
{
    std::vector<std::pair<wxString, T>> words;
    for (const Choice<T>& choice : choices) words.emplace_back(choice.word, choice.value);
    return words;
}

template <typename T>
void Summarize(wxArrayString& parts, const std::vector<Choice<T>>& choices, const T& value)
{
    const std::size_t index = IndexOf(choices, value);
    // Position 0 is the default and adds nothing: ',' leaves `parts` as it was, ';' at position 1
    // adds "semicolon separator".
    if (index != 0) parts.Add(choices[index].summary);
}

// A labelled choice of `choices` in the two columns of `grid`, showing `value`.
template <typename T>
wxChoice* AddChoice(wxWindow* parent, wxSizer* grid, const wxString& label, const std::vector<Choice<T>>& choices,
                    const T& value)
{
    // The label's Alt+letter moves the focus to the choice created right after it.
    grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* choice = new wxChoice(parent, wxID_ANY);
    for (const Choice<T>& item : choices) choice->Append(item.label);
    // SetSelection needs the items in place, so it follows the Append calls.
    choice->SetSelection(static_cast<int>(IndexOf(choices, value)));
    grid->Add(choice, 1, wxEXPAND | wxALL, 5);
    return choice;
}

// `choices` must be the list that AddChoice filled this control from, or the index picks a wrong
// value. AddChoice selects an entry at once, so there is a selection to read.
template <typename T>
T Chosen(const wxChoice* choice, const std::vector<Choice<T>>& choices)
{
    return choices[static_cast<std::size_t>(choice->GetSelection())].value;
}

} // namespace

std::vector<std::pair<wxString, char>> SeparatorWords()
{
    return WordsOf(Separators());
}

std::vector<std::pair<wxString, wxString>> EncodingWords()
{
    return WordsOf(Encodings());
}

std::vector<std::pair<wxString, Typing>> TypingWords()
{
    return WordsOf(Typings());
}

// With ';', JSON Lines and the byte-order mark on, and everything else at its default, the result
// is "Options: semicolon separator, JSON Lines".
wxString OptionsSummary(const ConversionOptions& options, bool includeSubfolders)
{
    wxArrayString parts;
    Summarize(parts, Separators(), options.separator);
    Summarize(parts, Encodings(), options.encoding);
    Summarize(parts, Layouts(), options.jsonLines);
    Summarize(parts, MemberOrders(), options.keepOrder);
    Summarize(parts, Typings(), options.typing);
    Summarize(parts, EmptyFields(), options.emptyAsNull);
    // The mark is on by default, so here it is the cleared option that gets reported.
    if (!options.byteOrderMark) parts.Add(_("no byte-order mark"));
    if (includeSubfolders) parts.Add(_("with subfolders"));
    // Past this point parts[0] exists.
    if (parts.empty()) return wxString();
    wxString summary = _("Options: ") + parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) summary << ", " << parts[i];
    return summary;
}

OptionsDialog::OptionsDialog(wxWindow* parent, const ConversionOptions& options, bool includeSubfolders)
    : wxDialog(parent, wxID_ANY, _("Options"))
{
    auto* content = new wxBoxSizer(wxVERTICAL);
    // Zero rows lets the grid grow by one row for each label and choice; the second column takes
    // the spare width.
    auto* grid = new wxFlexGridSizer(0, 2, 0, 10);
    grid->AddGrowableCol(1);
    // The Alt+letters are those of no other control here, nor of OK (O) and Cancel (C).
    m_separatorChoice = AddChoice(this, grid, _("&Separator:"), Separators(), options.separator);
    m_encodingChoice = AddChoice(this, grid, _("&Encoding:"), Encodings(), options.encoding);
    m_layoutChoice = AddChoice(this, grid, _("&Write as:"), Layouts(), options.jsonLines);
    m_orderChoice = AddChoice(this, grid, _("&Member order:"), MemberOrders(), options.keepOrder);
    m_typingChoice = AddChoice(this, grid, _("&Typing:"), Typings(), options.typing);
    m_emptyChoice = AddChoice(this, grid, _("Em&pty fields:"), EmptyFields(), options.emptyAsNull);
    content->Add(grid, 0, wxEXPAND | wxALL, 10);

    m_markCheck = new wxCheckBox(this, wxID_ANY, _("Start the file with a UTF-8 &byte-order mark"));
    m_markCheck->SetValue(options.byteOrderMark);
    content->Add(m_markCheck, 0, wxLEFT | wxRIGHT | wxBOTTOM, 15);
    m_subfoldersCheck = new wxCheckBox(this, wxID_ANY, _("A folder added to the list brings the files of its s&ubfolders"));
    m_subfoldersCheck->SetValue(includeSubfolders);
    content->Add(m_subfoldersCheck, 0, wxLEFT | wxRIGHT | wxBOTTOM, 15);

    content->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    // Fitting comes after the last control is added, and centring after fitting, because each
    // depends on the size reached before it.
    SetSizerAndFit(content);
    CentreOnParent();

    // JSON Lines are never marked: the check box does not apply to them.
    m_layoutChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        ShowMarkChoice();
        event.Skip();
    });
    // SetSelection sends no wxEVT_CHOICE, so the check box is brought in line with the initial
    // layout here.
    ShowMarkChoice();
    Bind(wxEVT_CHAR_HOOK, &OptionsDialog::OnCharHook, this);
    // Shown, the dialog would give the focus to OK, the default button.
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
        event.Skip();
        m_separatorChoice->SetFocus();
    });
}

void OptionsDialog::OnCharHook(wxKeyEvent& event)
{
    // Enter is OK wherever the focus is: a closed choice would open its list.
    const int key = event.GetKeyCode();
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && event.GetModifiers() == wxMOD_NONE &&
        wxDynamicCast(FindFocus(), wxChoice)) {
        // Sends the dialog the event a click on OK would send, so Enter takes the same path as the
        // button. Returning without Skip keeps the key from the choice; other keys, and Enter with
        // a modifier, go on as usual.
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(FindWindow(wxID_OK));
        ProcessWindowEvent(ok);
        return;
    }
    event.Skip();
}

void OptionsDialog::ShowMarkChoice()
{
    // Disabling leaves the tick as it is: going back to a JSON array shows the earlier setting,
    // and TakeChoices stores it in either case.
    m_markCheck->Enable(!Chosen(m_layoutChoice, Layouts()));
}

// Reads the controls, so the dialog must still exist. Fields of `options` that are not set here
// keep the caller's values.
void OptionsDialog::TakeChoices(ConversionOptions& options, bool& includeSubfolders) const
{
    options.separator = Chosen(m_separatorChoice, Separators());
    options.encoding = Chosen(m_encodingChoice, Encodings());
    options.jsonLines = Chosen(m_layoutChoice, Layouts());
    options.keepOrder = Chosen(m_orderChoice, MemberOrders());
    options.typing = Chosen(m_typingChoice, Typings());
    options.emptyAsNull = Chosen(m_emptyChoice, EmptyFields());
    options.byteOrderMark = m_markCheck->GetValue();
    includeSubfolders = m_subfoldersCheck->GetValue();
}
