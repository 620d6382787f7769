#ifndef ROWSMITH_SETTINGSSTORE_H
#define ROWSMITH_SETTINGSSTORE_H

#include <wx/string.h>

#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

class WXDLLIMPEXP_FWD_BASE wxConfigBase;

// A setting stored as a word: the word for what it holds, and taking back a
// stored word.
struct SettingWord {
    std::function<wxString()> word;
    std::function<void(const wxString&)> take;
};

// The settings kept from one run of the program to the next. A setting is
// a variable bound to a key: Load gives it the stored value, Save stores
// what it holds then.
class SettingsStore {
public:
    // The user's settings: the registry on Windows, elsewhere a file in the
    // user's configuration folder.
    static std::unique_ptr<SettingsStore> OpenForUser();
    // The settings in the file `path`.
    static std::unique_ptr<SettingsStore> OpenFile(const wxString& path);
    ~SettingsStore();

    void Bind(const wxString& key, bool& value);
    void Bind(const wxString& key, wxString& value);
    // A value stored as a word: `words` pairs each value it may take with
    // its word. A stored word that is none of them keeps the value.
    template <typename T>
    void Bind(const wxString& key, T& value, std::vector<std::pair<wxString, T>> words)
    {
        const auto word = [&value, words] {
            for (const auto& [text, meaning] : words)
                if (meaning == value) return text;
            return wxString();
        };
        const auto take = [&value, words](const wxString& stored) {
            for (const auto& [text, meaning] : words)
                if (text == stored) value = meaning;
        };
        m_bindings.push_back({key, SettingWord{word, take}});
    }

    // Gives every bound variable its stored value. A variable whose value is
    // missing or of the wrong type keeps what it holds; when the stored
    // settings could not be read at all, every variable does.
    void Load();
    // Stores the value of every bound variable; false (logged) when they
    // could not be written.
    bool Save();

private:
    // Takes `config` as it was opened; `readable` false when its stored
    // settings could not be read. `folder`: where its file goes, made when
    // missing; empty for the registry.
    SettingsStore(std::unique_ptr<wxConfigBase> config, bool readable, const wxString& folder);
    template <typename Open>
    static std::unique_ptr<SettingsStore> OpenWith(Open open, const wxString& where, const wxString& folder);

    struct Binding {
        wxString key;
        std::variant<bool*, wxString*, SettingWord> value;
    };

    std::unique_ptr<wxConfigBase> m_config;
    bool m_readable;
    wxString m_folder;
    std::vector<Binding> m_bindings;
};

#endif
