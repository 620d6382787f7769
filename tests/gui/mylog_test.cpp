// The program's log target: how a flushed log reaches the user.
#include "guitest.h"

#include "mylog.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/msgdlg.h>

namespace {

// A single-message box: checks its title, message and buttons, then presses `answer`.
class ExpectLogBox : public wxExpectModalBase<wxMessageDialog, ExpectLogBox> {
public:
    ExpectLogBox(wxString title, wxString message, bool offersCopy, int answer)
        : m_title(std::move(title)), m_message(std::move(message)), m_offersCopy(offersCopy), m_answer(answer)
    {
    }

protected:
    // Called in place of showing the box; the returned id is what the code that opened it receives
    // as the user's answer.
    int OnInvoked(wxMessageDialog* box) const override
    {
        EXPECT_EQ(box->GetTitle(), m_title);
        EXPECT_EQ(box->GetMessage(), m_message);
        const long style = box->GetMessageDialogStyle();
        EXPECT_TRUE(style & wxOK);
        if (m_offersCopy) {
            // Copy sits in the OK slot, OK in the Cancel slot, which is the default.
            EXPECT_TRUE(style & wxCANCEL_DEFAULT);
            // Searching the lowered label for the word ignores capitals and a mnemonic mark in
            // front of it.
            EXPECT_NE(box->GetOKLabel().Lower().Find("copy"), wxNOT_FOUND) << box->GetOKLabel();
            EXPECT_NE(box->GetCancelLabel().Lower().Find("ok"), wxNOT_FOUND) << box->GetCancelLabel();
        } else {
            EXPECT_FALSE(style & wxCANCEL);
        }
        return m_answer;
    }

private:
    wxString m_title, m_message;
    bool m_offersCopy;
    int m_answer;
};

// Several messages: the toolkit's log dialog, not a message box.
class ExpectLogDialog : public wxExpectModalBase<wxDialog, ExpectLogDialog> {
protected:
    int OnInvoked(wxDialog* dialog) const override
    {
        // wxMessageDialog is itself a wxDialog and would satisfy the expected type, so it is ruled
        // out here.
        EXPECT_EQ(dynamic_cast<wxMessageDialog*>(dialog), nullptr);
        EXPECT_EQ(dialog->GetTitle(), "Rowsmith Error");
        return wxID_OK;
    }
};

class MyLogGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wxTheApp->SetAppDisplayName("Rowsmith");
        m_previous = wxLog::SetActiveTarget(&m_log);
        // A known text that shows later whether anything was copied.
        SetClipboard("before");
    }
    // m_log is a member of the fixture, so it must stop being the active target before it is
    // destroyed, or wxLog would keep a dangling pointer.
    void TearDown() override { wxLog::SetActiveTarget(m_previous); }

    static void SetClipboard(const wxString& text)
    {
        ASSERT_TRUE(wxTheClipboard->Open());
        // The clipboard takes ownership of the data object, so it is not deleted here.
        wxTheClipboard->SetData(new wxTextDataObject(text));
        wxTheClipboard->Close();
    }
    static wxString Clipboard()
    {
        wxTextDataObject data;
        // This text matches none of the expected ones, so a clipboard that cannot be opened fails
        // the comparison.
        if (!wxTheClipboard->Open()) return "(clipboard not open)";
        wxTheClipboard->GetData(data);
        wxTheClipboard->Close();
        return data.GetText();
    }

    MyLogGui m_log;
    wxLog* m_previous = nullptr;
};

TEST_F(MyLogGuiTest, ErrorBoxCopiesExactlyTheMessageOnlyWhenAsked)
{
    const wxString message = "Error - File not found:\n/data/missing file.csv";
    // Passing the message through "%s" keeps a percent sign in a path from being read as a format.
    wxLogError("%s", message);
    // Nothing is shown until the flush. wxID_CANCEL stands for pressing OK, since the two buttons
    // have swapped slots; wxID_OK below means Copy.
    wxTEST_DIALOG(wxLog::FlushActive(), ExpectLogBox("Rowsmith Error", message, true, wxID_CANCEL));
    EXPECT_EQ(Clipboard(), "before") << "OK copies nothing";

    wxLogError("%s", message);
    wxTEST_DIALOG(wxLog::FlushActive(), ExpectLogBox("Rowsmith Error", message, true, wxID_OK));
    EXPECT_EQ(Clipboard(), message);
}

TEST_F(MyLogGuiTest, OtherMessagesShowOkOnlyAndSeveralShareOneDialog)
{
    wxLogMessage("Converted %i out of %i files.\n", 2, 3);
    wxTEST_DIALOG(wxLog::FlushActive(),
                  ExpectLogBox("Rowsmith Information", "Converted 2 out of 3 files.\n", false, wxID_OK));

    // Two messages pending at one flush bring up the list dialog instead of two boxes.
    wxLogError("first");
    wxLogError("second");
    wxTEST_DIALOG(wxLog::FlushActive(), ExpectLogDialog());
    EXPECT_EQ(Clipboard(), "before");
}

} // namespace
