#include "batchprogress.h"

#include "resources.h"

#include <wx/filename.h>
#include <wx/progdlg.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// The gauge's steps from the first byte of the run to the last.
const int gaugeSteps = 10000;

// Within a file the dialog is shown anew at most this often: each update
// lets the toolkit handle the events that came, which costs far more than
// the piece of conversion between two reports.
const std::chrono::milliseconds refreshInterval(50);

std::uint64_t FileBytes(const wxString& path)
{
    const wxULongLong size = wxFileName::GetSize(path);
    return size == wxInvalidSize ? 0 : size.GetValue();
}

// The gauge stands for the bytes of all the files, so that it moves within a
// big file and the remaining time is reckoned by bytes, not by files.
class ProgressDialog : public BatchProgress {
public:
    ProgressDialog(wxWindow* parent, const wxArrayString& files)
        : m_dialog("Progress", "Processing, please wait ...", gaugeSteps, parent,
                   wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME)
    {
        m_dialog.SetIcons(ProgramIcons());
        std::uint64_t start = 0;
        for (const wxString& path : files) {
            m_starts.push_back(start);
            start += FileBytes(path);
        }
        m_starts.push_back(start);
    }

    void Update(int index, std::uint64_t done, std::uint64_t size) override
    {
        const auto now = std::chrono::steady_clock::now();
        if (index == m_shownIndex && now - m_shownAt < refreshInterval) return;
        m_shownIndex = index;
        m_shownAt = now;
        const double fileBytes = static_cast<double>(m_starts[index + 1] - m_starts[index]);
        const double inFile =
            size == 0 ? 0.0 : fileBytes * static_cast<double>(std::min(done, size)) / static_cast<double>(size);
        const double all = std::max<double>(static_cast<double>(m_starts.back()), 1.0);
        const int step = static_cast<int>((static_cast<double>(m_starts[index]) + inFile) / all * gaugeSteps);
        // The last step would mark the dialog finished and turn Cancel into Close.
        // An empty message keeps "Processing, please wait ...".
        m_dialog.Update(std::min(step, gaugeSteps - 1), wxEmptyString);
    }

    bool WasCancelled() const override { return m_dialog.WasCancelled(); }

    void Activate() override
    {
        m_dialog.Raise();
        if (wxWindow* cancel = m_dialog.FindWindow(wxID_CANCEL)) cancel->SetFocus();
    }

private:
    wxGenericProgressDialog m_dialog;
    std::vector<std::uint64_t> m_starts; // where each file begins among the bytes of the run, and their end
    int m_shownIndex = -1;
    std::chrono::steady_clock::time_point m_shownAt;
};

BatchProgress::Factory& InstalledFactory()
{
    static BatchProgress::Factory factory;
    return factory;
}

} // namespace

std::unique_ptr<BatchProgress> BatchProgress::Create(wxWindow* parent, const wxArrayString& files)
{
    if (InstalledFactory()) return InstalledFactory()(parent, files);
    return CreateDialog(parent, files);
}

std::unique_ptr<BatchProgress> BatchProgress::CreateDialog(wxWindow* parent, const wxArrayString& files)
{
    return std::make_unique<ProgressDialog>(parent, files);
}

void BatchProgress::Install(Factory factory)
{
    InstalledFactory() = std::move(factory);
}
