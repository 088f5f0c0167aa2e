#pragma once

#include "ui/KeyRecord.h"
#include "ui/Localization.h"

#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxCommandEvent;
class wxGauge;
class wxListCtrl;
class wxPanel;
class wxSlider;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

// The program's main window: a notebook with the encryption, hasher,
// password generator and About pages, and the state that the handlers and
// the runs share. Every control sits at a fixed pixel position on its page;
// every localised control is labelled from its key and keeps that key
// (KeyRecord) so that a language change can relabel it.
class EncryptFrame : public wxFrame {
public:
    explicit EncryptFrame(const wxString& title);
    ~EncryptFrame() override;

private:
    // The images the pages show, loaded once by the constructor.
    struct Images {
        wxBitmap encrypt;
        wxBitmap decrypt;
        wxBitmap openFile;
        wxBitmap saveFileSmall;
        wxBitmap openFileSmall;
        wxBitmap keygen;
        wxBitmap stop;
        wxBitmap logo;
        wxBitmap logoMini;
    };
    static Images LoadImages();
    void LoadIcon();

    // The text of `key` in the window's language.
    wxString Translate(const wxString& key) const;
    // Stores a record of `keys` with `window`; the frame owns the record.
    void KeepKeys(wxWindow* window, std::initializer_list<wxString> keys);

    // --- About page ---
public:
    // Gives every keyed button and static text, and a status bar's first
    // field, the text of its key in the current language table; every other
    // window keeps its text. Then lays the frame out.
    void RefreshUI();

private:
    void BuildAboutPage(wxPanel* page, const Images& images);
    // Loads the chosen language and relabels the window, or says it failed.
    void OnLanguageChoice(wxCommandEvent& event);

    wxChoice* m_languageChoice = nullptr;

    // --- Password generator page ---
    void BuildPasswordPage(const Images& images);
    // Fills the four rows with new passwords and their strength.
    void OnGeneratePasswords(wxCommandEvent& event);
    // Copies the password of the row whose button sent the event.
    void OnCopyPassword(wxCommandEvent& event);
    // Memorable mode takes away the options it cannot use, and gives them back.
    void OnMemorableCheck(wxCommandEvent& event);

    wxSpinCtrl* m_passLengthSpin = nullptr;
    wxTextCtrl* m_passField1 = nullptr;
    wxTextCtrl* m_passField2 = nullptr;
    wxTextCtrl* m_passField3 = nullptr;
    wxTextCtrl* m_passField4 = nullptr;
    wxCheckBox* m_upperBox = nullptr;
    wxCheckBox* m_lowerBox = nullptr;
    wxCheckBox* m_digitsBox = nullptr;
    wxCheckBox* m_similarBox = nullptr;
    wxCheckBox* m_specialBox = nullptr;
    wxCheckBox* m_spaceBox = nullptr;
    wxCheckBox* m_minusBox = nullptr;
    wxCheckBox* m_bracketsBox = nullptr;
    wxCheckBox* m_underlineBox = nullptr;
    wxCheckBox* m_memorableBox = nullptr;
    wxGauge* m_passGauge1 = nullptr;
    wxGauge* m_passGauge2 = nullptr;
    wxGauge* m_passGauge3 = nullptr;
    wxGauge* m_passGauge4 = nullptr;
    wxStaticText* m_passBitsLabel1 = nullptr;
    wxStaticText* m_passBitsLabel2 = nullptr;
    wxStaticText* m_passBitsLabel3 = nullptr;
    wxStaticText* m_passBitsLabel4 = nullptr;

    void BuildEncryptionPage(const Images& images);
    void BuildOutputDirLabel();

    // Options of the encryption page.
    void OnCompressCheck(wxCommandEvent& event);
    void OnPasswordText(wxCommandEvent& event);
    void OnHeaderCheck(wxCommandEvent& event);
    void OnUnhidePasswordCheck(wxCommandEvent& event);
    void OnJitterRngCheck(wxCommandEvent& event);
    void OnKeyFileCheck(wxCommandEvent& event);
    void OnUserRngCheck(wxCommandEvent& event);

    // Choosing inputs, the key file and the output folder.
    void OnSelectFiles(wxCommandEvent& event);
    void OnSelectKeyFile(wxCommandEvent& event);
    void OnSelectOutputFolder(wxCommandEvent& event);

    // Starting and stopping runs.
    void OnEncrypt(wxCommandEvent& event);
    void OnDecrypt(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);

    // The records behind the keyed windows' client data; a deque, so that a
    // record never moves once a window points at it.
    std::deque<KeyRecord> m_keyRecords;

    // Page panels (the About page is reached through the notebook).
    wxPanel* m_encryptionPage = nullptr;
    wxPanel* m_hasherPage = nullptr;
    wxPanel* m_passgenPage = nullptr;

    // The encryption page's controls; the page owns them.
    wxTextCtrl* m_passwordCtrl = nullptr;
    wxTextCtrl* m_confirmCtrl = nullptr;
    WXWidget m_passwordHandle = nullptr;
    WXWidget m_confirmHandle = nullptr;
    wxCheckBox* m_unhidePasswordBox = nullptr;
    wxButton* m_keyFileButton = nullptr;
    wxStaticText* m_keyFileLabel = nullptr;
    wxGauge* m_strengthGauge = nullptr;
    wxChoice* m_cipherChoice = nullptr;
    wxChoice* m_kdfChoice = nullptr;
    wxSlider* m_kdfStrengthSlider = nullptr;
    wxCheckBox* m_headerBox = nullptr;
    wxCheckBox* m_compressBox = nullptr;
    wxCheckBox* m_deleteBox = nullptr;
    wxCheckBox* m_keyFileBox = nullptr;
    wxCheckBox* m_userRngBox = nullptr;
    wxCheckBox* m_jitterRngBox = nullptr;
    wxStaticText* m_statusLine1 = nullptr;
    wxStaticText* m_statusLine2 = nullptr;
    wxStaticText* m_statusLine3 = nullptr;
    wxStaticText* m_statusLine4 = nullptr;
    wxStaticText* m_statusLine5 = nullptr;
    wxStaticText* m_statusLine6 = nullptr;
    wxStaticText* m_statusLine7 = nullptr;
    wxStaticText* m_statusLine8 = nullptr;
    wxStaticText* m_statusLine9 = nullptr;
    wxButton* m_encryptButton = nullptr;
    wxButton* m_stopButton = nullptr;
    wxButton* m_decryptButton = nullptr;
    wxGauge* m_progressGauge = nullptr;
    wxListCtrl* m_fileList = nullptr;
    wxStaticText* m_outputDirLabel = nullptr;

    // Full paths of the selected input files.
    wxArrayString m_selectedFiles;
    // Output folder; when empty or gone, outputs go beside each input.
    wxString m_outputDir;
    // The chosen key file, and the (possibly shortened) text its label shows.
    wxString m_keyFilePath;
    wxString m_keyFileText;
    // The file last chosen for hashing.
    wxString m_hashFilePath;
    // Item 0 ("Auto") of each choice while the header box has removed it.
    wxString m_savedKdfItem;
    wxString m_savedCipherItem;
    // The algorithm names chosen for the current run or file.
    std::string m_kdfName;
    std::string m_cipherName;
    // The password field's text, copied when a run starts.
    wxString m_password;
    // The hasher's algorithms, and the key-derivation and cipher names by the
    // index the choices and the settings header count in ("Auto" is 0).
    std::vector<std::string> m_hashNames;
    std::map<std::uint64_t, std::string> m_kdfNames;
    std::map<std::uint64_t, std::string> m_cipherNames;
    // The window's language table.
    Localization m_localization;
    // A stop requested for the running encryption or decryption.
    std::atomic<bool> m_cancel{false};
};
