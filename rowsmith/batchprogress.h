#ifndef ROWSMITH_BATCHPROGRESS_H
#define ROWSMITH_BATCHPROGRESS_H

#include <wx/defs.h>

#include <functional>
#include <memory>

class WXDLLIMPEXP_FWD_CORE wxWindow;

// The progress display of a batch run, with its Cancel button. The run
// destroys it when the loop ends. Tests install a stand-in, because the
// toolkit's dialog-test hook cannot press Cancel in a progress dialog.
class BatchProgress {
public:
    virtual ~BatchProgress() = default;

    // Shows that `handled` files are done and lets the display take input.
    virtual void Update(int handled) = 0;
    virtual bool WasCancelled() const = 0;

    using Factory = std::function<std::unique_ptr<BatchProgress>(wxWindow* parent, int total)>;

    // The display in use: the toolkit's progress dialog unless a stand-in is installed.
    static std::unique_ptr<BatchProgress> Create(wxWindow* parent, int total);
    // Installs a stand-in maker; an empty one brings back the progress dialog.
    static void Install(Factory factory);
};

#endif
