#ifndef ROWSMITH_BATCHPROGRESS_H
#define ROWSMITH_BATCHPROGRESS_H

#include <wx/arrstr.h>
#include <wx/defs.h>

#include <cstdint>
#include <functional>
#include <memory>

class WXDLLIMPEXP_FWD_CORE wxWindow;

// The progress display of a batch run, with its Cancel button. The run
// destroys it when the loop ends. Tests install a stand-in, because the
// toolkit's dialog-test hook cannot press Cancel in a progress dialog.
class BatchProgress {
public:
    virtual ~BatchProgress() = default;

    // Shows that file `index` of the run is in hand, with `done` of its
    // `size` bytes converted (both 0 before it starts), and lets the display
    // take input, such as a press on Cancel.
    virtual void Update(int index, std::uint64_t done, std::uint64_t size) = 0;
    virtual bool WasCancelled() const = 0;
    // Brings the display to the front with the keyboard focus, as after a
    // dialog over it has closed, so that Escape, Enter or Space reach Cancel.
    virtual void Activate() = 0;

    using Factory = std::function<std::unique_ptr<BatchProgress>(wxWindow* parent, const wxArrayString& files)>;

    // The display in use for a run over `files`: the toolkit's progress
    // dialog unless a stand-in is installed.
    static std::unique_ptr<BatchProgress> Create(wxWindow* parent, const wxArrayString& files);
    // The toolkit's progress dialog, whatever is installed: for stand-ins
    // that watch it.
    static std::unique_ptr<BatchProgress> CreateDialog(wxWindow* parent, const wxArrayString& files);
    // Installs a stand-in maker; an empty one brings back the progress dialog.
    static void Install(Factory factory);
};

#endif
