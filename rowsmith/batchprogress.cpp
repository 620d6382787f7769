#include "batchprogress.h"

#include "resources.h"

#include <wx/progdlg.h>

namespace {

class ProgressDialog : public BatchProgress {
public:
    ProgressDialog(wxWindow* parent, int total)
        : m_dialog("Progress", "Processing, please wait ...", total, parent,
                   wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME)
    {
        m_dialog.SetIcons(ProgramIcons());
    }

    // An empty message keeps "Processing, please wait ...".
    void Update(int handled) override { m_dialog.Update(handled, wxEmptyString); }
    bool WasCancelled() const override { return m_dialog.WasCancelled(); }

private:
    wxGenericProgressDialog m_dialog;
};

BatchProgress::Factory& InstalledFactory()
{
    static BatchProgress::Factory factory;
    return factory;
}

} // namespace

std::unique_ptr<BatchProgress> BatchProgress::Create(wxWindow* parent, int total)
{
    if (InstalledFactory()) return InstalledFactory()(parent, total);
    return std::make_unique<ProgressDialog>(parent, total);
}

void BatchProgress::Install(Factory factory)
{
    InstalledFactory() = std::move(factory);
}
