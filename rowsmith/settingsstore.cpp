#include "settingsstore.h"

#include <wx/app.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>

namespace {

// While it lives, it is the log target and notes whether anything was
// logged at warning level or above.
class ProblemWatch : public wxLog {
public:
    ProblemWatch() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~ProblemWatch() override { wxLog::SetActiveTarget(m_previous); }
    ProblemWatch(const ProblemWatch&) = delete;
    ProblemWatch& operator=(const ProblemWatch&) = delete;

    bool m_problems = false;

protected:
    void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Warning) m_problems = true;
    }

private:
    wxLog* m_previous;
};

void ReadValue(const wxConfigBase& config, const wxString& key, bool* value)
{
    // Choices are written as 0 or 1: anything else was not written here.
    long stored = 0;
    if (config.Read(key, &stored) && (stored == 0 || stored == 1)) *value = stored == 1;
}

void ReadValue(const wxConfigBase& config, const wxString& key, wxString* value)
{
    config.Read(key, value);
}

void ReadValue(const wxConfigBase& config, const wxString& key, const SettingWord& value)
{
    wxString stored;
    if (config.Read(key, &stored)) value.take(stored);
}

void WriteValue(wxConfigBase& config, const wxString& key, const bool* value)
{
    config.Write(key, *value);
}

void WriteValue(wxConfigBase& config, const wxString& key, const wxString* value)
{
    config.Write(key, *value);
}

void WriteValue(wxConfigBase& config, const wxString& key, const SettingWord& value)
{
    config.Write(key, value.word());
}

} // namespace

SettingsStore::SettingsStore(std::unique_ptr<wxConfigBase> config, bool readable, const wxString& folder)
    : m_config(std::move(config)), m_readable(readable), m_folder(folder)
{
    // A folder such as /data/$project is stored as it is and must come back so.
    m_config->SetExpandEnvVars(false);
}

SettingsStore::~SettingsStore() = default;

template <typename Open>
std::unique_ptr<SettingsStore> SettingsStore::OpenWith(Open open, const wxString& where, const wxString& folder)
{
    std::unique_ptr<wxConfigBase> config;
    bool readable = true;
    {
        // The toolkit reports every line it cannot make sense of; one message says it all.
        ProblemWatch watch;
        config = open();
        readable = !watch.m_problems;
    }
    if (!readable)
        wxLogWarning("The saved settings could not be read; the program starts with its default settings:\n%s", where);
    return std::unique_ptr<SettingsStore>(new SettingsStore(std::move(config), readable, folder));
}

std::unique_ptr<SettingsStore> SettingsStore::OpenForUser()
{
#ifdef __WXMSW__
    const wxString key = "HKEY_CURRENT_USER\\Software\\" + wxTheApp->GetVendorName() + "\\" + wxTheApp->GetAppName();
    return OpenWith([] { return std::make_unique<wxConfig>(); }, key, wxEmptyString);
#else
    return OpenFile(wxFileConfig::GetLocalFileName(wxTheApp->GetAppName()));
#endif
}

std::unique_ptr<SettingsStore> SettingsStore::OpenFile(const wxString& path)
{
    return OpenWith(
        [&path] {
            return std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, path, wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE);
        },
        path, wxFileName(path).GetPath());
}

void SettingsStore::Bind(const wxString& key, bool& value)
{
    m_bindings.push_back({key, &value});
}

void SettingsStore::Bind(const wxString& key, wxString& value)
{
    m_bindings.push_back({key, &value});
}

void SettingsStore::Load()
{
    if (!m_readable) return;
    // A value of the wrong type keeps its default without a word; the
    // registry would report it.
    wxLogNull quiet;
    for (const Binding& binding : m_bindings)
        std::visit([&](const auto& value) { ReadValue(*m_config, binding.key, value); }, binding.value);
}

bool SettingsStore::Save()
{
    // A new user's configuration folder (~/.config) may not exist yet.
    if (!m_folder.empty() && !wxFileName::Mkdir(m_folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) return false;
    // Lines that could not be read would otherwise be written back as they were.
    if (!m_readable) m_config->DeleteAll();
    for (const Binding& binding : m_bindings)
        std::visit([&](const auto& value) { WriteValue(*m_config, binding.key, value); }, binding.value);
    return m_config->Flush();
}
