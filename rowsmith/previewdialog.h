#ifndef ROWSMITH_PREVIEWDIALOG_H
#define ROWSMITH_PREVIEWDIALOG_H

#include "conversion.h"

#include <wx/dialog.h>

#include <cstddef>

class WXDLLIMPEXP_FWD_CORE wxStaticText;
class WXDLLIMPEXP_FWD_CORE wxTextCtrl;

// Shows what the first `rows` rows of the file `inputPath` become, as text
// to read and copy, or why the file cannot be converted.
class PreviewDialog : public wxDialog {
public:
    PreviewDialog(wxWindow* parent, const wxString& inputPath, const ConversionPreview& preview, std::size_t rows);

    wxStaticText* m_caption;
    wxTextCtrl* m_text;
};

#endif
