#pragma once

#include "ui/GuiHandOver.h"
#include "ui/KeyRecord.h"
#include "ui/Localization.h"
#include "ui/WorkerThreads.h"
#include "ui/runs/NameChoice.h"

#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/string.h>
#include <wx/utils.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class KeyedControls;
struct DecryptionSnapshot;
struct EncryptionSnapshot;
struct FileRunSelection;
struct FileRunView;
struct HashRunView;
struct HashSnapshot;

class wxButton;
class wxCheckBox;
class wxChoice;
class wxCloseEvent;
class wxCommandEvent;
class wxControl;
class wxGauge;
class wxListCtrl;
class wxPanel;
class wxRadioButton;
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
    friend class EncryptFrameTestPeer;
    explicit EncryptFrame(const wxString& title);
    // Waits for the workers still running (the window is closing), then
    // destroys the child windows while the key records they point at exist.
    ~EncryptFrame() override;

    // Gives every keyed button and static text, and a status bar's first
    // field, the text of its key in the current language table; every other
    // window keeps its text. Then lays the frame out.
    void RefreshUI();

private:
    // --- Construction ----------------------------------------------------------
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

    // Page panels (the About page is reached through the notebook).
    wxPanel* m_encryptionPage = nullptr;
    wxPanel* m_hasherPage = nullptr;
    wxPanel* m_passgenPage = nullptr;

    // --- Run control: workers, stop, completion, closing -------------------------
    // An encryption or decryption run, or a hash run: one of each at a time.
    enum class RunKind { Files, Hash };
    // What a run shows when it fails as a whole: its text's and caption's keys.
    struct RunTexts {
        const char* error;
        const char* caption;
    };
    static constexpr RunTexts kEncryptTexts{"C_MBOX_ENCRYPT_ERROR", "C_MBOX_ENCRYPT"};
    static constexpr RunTexts kDecryptTexts{"C_MBOX_DECRYPT_ERROR", "C_MBOX_DECRYPT"};
    static constexpr RunTexts kHashTexts{"TEXT_HASH_GEN_ERROR", "C_MBOX_ERROR"};

    void OnEncrypt(wxCommandEvent& event);
    void OnDecrypt(wxCommandEvent& event);
    void OnHash(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    // Disables the encryption page and starts a worker with `body`; a
    // worker that cannot start is reported with the run's texts.
    void StartRun(RunKind kind, void (EncryptFrame::*body)(), const RunTexts& texts);
    void EncryptWorker();
    void DecryptWorker();
    void HashWorker();
    // Runs one flow on its worker and posts the completion after it; what
    // escapes the flow is shown with the run's error text.
    void RunFlow(RunKind kind, void (EncryptFrame::*flow)(), const RunTexts& texts);
    void ReportRunFailure(const RunTexts& texts, const wxString& what);
    void OnWorkerFinished(RunKind kind);
    bool RunsActive() const { return m_activeFileRuns + m_activeHashRuns > 0; }
    // Whether a run may still show a message or ask anything: not once a
    // close is taken, since a box over the closing window would keep it, and
    // the run's keys, until someone answered. A question not asked counts as
    // No, a dialog not shown as given up. Every run operation that shows or
    // asks tests this on the GUI thread as it runs: the close can be taken
    // while the operation waits for its turn.
    bool MayStillAsk() const { return !m_closeRequested; }
    // A run's message box, as long as the run may still show one.
    void ShowRunMessage(const wxString& text, const wxString& caption, long style, wxWindow* parent);
    // Shows at once that a close is under way while runs end: nothing in the
    // window can be used, and the pointer is busy over it.
    void ShowClosing();
    // For a close that cannot wait: no window operation runs any more, and
    // the workers still running are waited for.
    void StopWorkers();
    // Enables or disables the panel's direct children but `except` and the
    // gauges.
    static void EnableChildren(wxWindow* panel, bool enable, wxWindow* except);

    GuiHandOver m_gui;
    WorkerThreads m_workers;
    // Runs in progress of each kind, and a close waiting for them; GUI thread
    // only.
    int m_activeFileRuns = 0;
    int m_activeHashRuns = 0;
    bool m_closeRequested = false;
    // The busy pointer while the window waits to close.
    std::optional<wxBusyCursor> m_closingCursor;

    // --- Encryption page: controls and option handlers --------------------------
    void BuildEncryptionPage(const Images& images);
    void AddPasswordBox(wxPanel* page);
    void AddSettingsBox(wxPanel* page);
    void AddStatusBox(wxPanel* page);
    void AddAlgorithmChoices(wxPanel* page);
    void AddRunButtons(wxPanel* page, const Images& images);
    void AddFileChoosersAndProgress(wxPanel* page, const Images& images);
    // The output-folder label is the encryption page's last child, made
    // after the hasher page, so it comes last in that page's keyboard order.
    void BuildOutputDirLabel();

    void OnCompressCheck(wxCommandEvent& event);
    void OnPasswordText(wxCommandEvent& event);
    void OnHeaderCheck(wxCommandEvent& event);
    // Puts "Auto" back at the top of both choices and selects it.
    void RestoreAutoItems();
    // Takes "Auto" out of both choices and picks a cipher and a key
    // derivation at random.
    void RemoveAutoItems();
    void OnUnhidePasswordCheck(wxCommandEvent& event);
    void OnJitterRngCheck(wxCommandEvent& event);
    void OnKeyFileCheck(wxCommandEvent& event);
    void OnUserRngCheck(wxCommandEvent& event);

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

    // Item 0 ("Auto") of each choice while the header box has removed it.
    wxString m_savedKdfItem;
    wxString m_savedCipherItem;

    // --- Choosing inputs, the key file and the output folder ---------------------
    // The folder every file and folder chooser opens in: the one the user
    // started the program in; empty, which leaves it to the toolkit, when
    // that is not known.
    static wxString ChoosersFolder();
    void OnSelectFiles(wxCommandEvent& event);
    void OnSelectKeyFile(wxCommandEvent& event);
    void OnSelectOutputFolder(wxCommandEvent& event);
    // Appends `path` to the selection unless it is no regular file, cannot be
    // read, is too large or is listed already.
    void AddSelectedFile(const wxString& path);

    // Full paths of the selected input files.
    wxArrayString m_selectedFiles;
    // Output folder; when empty or gone, outputs go beside each input.
    wxString m_outputDir;
    // The chosen key file, and the (possibly shortened) text its label was
    // given for it.
    wxString m_keyFilePath;
    wxString m_keyFileText;

    // --- Encryption, decryption and hash runs ----------------------------------------
    // Each reads its page once on the GUI thread, then runs its flow on the
    // worker; the flow reaches the window only through its view, every
    // member of which hands its work to the GUI thread.
    void EncryptFiles();
    void DecryptFiles();
    void ComputeHashes();
    FileRunSelection SnapshotOfSelection() const;
    EncryptionSnapshot SnapshotForEncryption() const;
    DecryptionSnapshot SnapshotForDecryption() const;
    HashSnapshot SnapshotForHash() const;
    FileRunView MakeFileRunView();
    HashRunView MakeHashRunView();
    // The file dialog of a hash run; shows the chosen path.
    std::optional<std::filesystem::path> ChooseFileToHash();
    // Where the output of the `index`-th input goes: the output folder, or
    // beside the input when there is none.
    wxString MakeOutputPath(const wxString& input, std::size_t index) const;
    // Lines 1 to 6 of the status box.
    void ShowRunStatus(wxStaticText* line2, wxStaticText* line3, wxStaticText* line1, const std::string& kdfName,
                       std::uint64_t strength, const std::string& cipherName, bool header, bool compress,
                       bool keyFile);

    // The algorithm names chosen for the last run or file.
    std::string m_kdfName;
    std::string m_cipherName;
    // The password field's text, copied when a run starts and wiped when it
    // ends.
    wxString m_password;
    // A stop requested for the running encryption or decryption.
    std::atomic<bool> m_cancel{false};

    // --- Hasher page ----------------------------------------------------------------
    void BuildHasherPage(const Images& images);
    void AddHashButton(wxPanel* page, const Images& images);
    void AddDigestFields(wxPanel* page);
    void AddHashTextInput(wxPanel* page);
    void AddHashSourceButtons(wxPanel* page);

    void OnHashSourceFile(wxCommandEvent& event);
    void OnHashSourceText(wxCommandEvent& event);
    // Switches the page to a file or to the text input as the source.
    void SelectHashSource(bool fromText);
    // The action button and the source buttons: a hash's fields must stay
    // those of the source the page shows, so neither can be used while a
    // hash runs.
    void EnableHashStart(bool enable);
    void OnHashInputText(wxCommandEvent& event);
    // Cuts what the last change of the text input brought beyond its limit.
    void CutHashInput();
    // The output fields in the order of m_hashNames.
    std::vector<wxControl*> GetHashOutputs() const;
    // Shows `text` in one output field, or empties every one.
    static void SetHashOutput(wxControl& field, const wxString& text);
    void ClearHashOutputs();

    // The algorithms, in the order of the output fields.
    std::vector<std::string> m_hashNames;
    wxButton* m_hashButton = nullptr;
    wxRadioButton* m_hashFileRadio = nullptr;
    wxRadioButton* m_hashTextRadio = nullptr;
    wxStaticText* m_hashPathLabel = nullptr;
    // The four 512-bit digests take two lines: labels, which wrap them
    // without hyphens (see AddDigestFields); the two 256-bit ones fit
    // one-line text fields.
    wxStaticText* m_sha3Output = nullptr;
    wxStaticText* m_sha512Output = nullptr;
    wxStaticText* m_blake2bOutput = nullptr;
    wxTextCtrl* m_blake2sOutput = nullptr;
    wxStaticText* m_skeinOutput = nullptr;
    wxTextCtrl* m_sha256Output = nullptr;
    wxTextCtrl* m_hashInput = nullptr;
    wxGauge* m_hashGauge = nullptr;
    // The source: the text input, or else a file. GUI thread only.
    bool m_hashFromText = false;
    // The text input's value as its text handler last left it.
    wxString m_hashInputText;
    // The file last chosen for hashing.
    wxString m_hashFilePath;

    // --- Password generator page --------------------------------------------------
    void BuildPasswordPage(const Images& images);
    void AddPasswordRowBoxes(wxPanel* page);
    void AddGenerateButton(wxPanel* page, const Images& images);
    void AddPasswordOptions(wxPanel* page);
    void AddPasswordRows(wxPanel* page);
    // Fills the four rows with new passwords and their strength.
    void OnGeneratePasswords(wxCommandEvent& event);
    // `count` passwords of the page's settings, or nothing once an error
    // has been shown.
    std::optional<std::vector<std::string>> GeneratePasswords(int count);
    void ShowPasswordRow(int row, const std::string& password);
    // Copies the password of the row whose button sent the event.
    void OnCopyPassword(wxCommandEvent& event);
    // Memorable mode takes away the options it cannot use, and gives them back.
    void OnMemorableCheck(wxCommandEvent& event);

    // One result row of the page: its password, strength gauge and bit
    // count.
    static constexpr int kPasswordRowCount = 4;
    struct PasswordRow {
        wxTextCtrl* field;
        wxGauge* gauge;
        wxStaticText* bits;
    };
    PasswordRow GetPasswordRow(int row) const;
    struct PasswordRowMembers {
        wxTextCtrl* EncryptFrame::*field;
        wxGauge* EncryptFrame::*gauge;
        wxStaticText* EncryptFrame::*bits;
    };
    static const PasswordRowMembers kPasswordRows[kPasswordRowCount];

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

    // --- About page ---------------------------------------------------------------
    void BuildAboutPage(wxPanel* page, const Images& images);
    // Loads the chosen language and relabels the window, or says it failed.
    void OnLanguageChoice(wxCommandEvent& event);

    wxChoice* m_languageChoice = nullptr;

    // --- Names, texts and key records shared by the pages ---------------------------
    // The text of `key` in the window's language.
    wxString Translate(const wxString& key) const;
    // Makes the window's localised controls, whose key records the frame
    // owns.
    KeyedControls Keyed();
    // The names of a choice's list without its "Auto" item.
    static std::vector<std::string> GetNamesWithoutAuto(const NameMap& names);

    // The key-derivation and cipher names by the index the choices and the
    // settings header count in ("Auto" is 0).
    NameMap m_kdfNames;
    NameMap m_cipherNames;
    // The window's language table.
    Localization m_localization;
    // The records behind the keyed windows' client data; a deque, so that a
    // record never moves once a window points at it.
    std::deque<KeyRecord> m_keyRecords;
};
