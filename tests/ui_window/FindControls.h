#pragma once

// How the window tests and the GUI bench reach the main window's controls:
// a keyed control by the key it keeps, the others through the frame's own
// members, and the few that are neither by their kind on their page. Never
// by position: where a control sits is what the layout tables check, and
// the tests that drive a control must not break when it moves.

#include "ui/EncryptFrame.h"
#include "ui/KeyRecord.h"
#include "ui/runs/FileRunView.h"

#include <wx/stattext.h>
#include <wx/string.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <cstddef>
#include <vector>

// The frame's controls that keep no key, or share their key with another
// control of their page.
class EncryptFrameTestPeer {
public:
    explicit EncryptFrameTestPeer(const EncryptFrame& frame) : frame_(frame) {}

    // --- Encryption page
    wxTextCtrl* passwordCtrl() const { return frame_.m_passwordCtrl; }
    wxTextCtrl* confirmCtrl() const { return frame_.m_confirmCtrl; }
    wxStaticText* keyFileLabel() const { return frame_.m_keyFileLabel; }
    wxGauge* strengthGauge() const { return frame_.m_strengthGauge; }
    wxChoice* cipherChoice() const { return frame_.m_cipherChoice; }
    wxChoice* kdfChoice() const { return frame_.m_kdfChoice; }
    wxSlider* kdfStrengthSlider() const { return frame_.m_kdfStrengthSlider; }
    wxGauge* progressGauge() const { return frame_.m_progressGauge; }
    wxListCtrl* fileList() const { return frame_.m_fileList; }
    wxStaticText* outputDirLabel() const { return frame_.m_outputDirLabel; }
    // Lines 1 to 9 of the status box.
    std::vector<wxStaticText*> statusLines() const {
        return {frame_.m_statusLine1, frame_.m_statusLine2, frame_.m_statusLine3,
                frame_.m_statusLine4, frame_.m_statusLine5, frame_.m_statusLine6,
                frame_.m_statusLine7, frame_.m_statusLine8, frame_.m_statusLine9};
    }

    // --- Hasher page
    // The output fields, rows top to bottom: SHA-3, SHA-512, BLAKE2b and
    // Skein in labels, BLAKE2s and SHA-256 in one-line text fields.
    std::vector<wxControl*> digestFields() const {
        return {frame_.m_sha3Output,  frame_.m_sha512Output,  frame_.m_blake2bOutput,
                frame_.m_skeinOutput, frame_.m_blake2sOutput, frame_.m_sha256Output};
    }
    wxTextCtrl* sha256Output() const { return frame_.m_sha256Output; }
    wxGauge* hashGauge() const { return frame_.m_hashGauge; }

    // --- Password generator page: the length, and the four rows top to bottom
    wxSpinCtrl* passLengthSpin() const { return frame_.m_passLengthSpin; }
    std::vector<wxTextCtrl*> passFields() const {
        return {frame_.m_passField1, frame_.m_passField2, frame_.m_passField3, frame_.m_passField4};
    }
    std::vector<wxStaticText*> passBitsLabels() const {
        return {frame_.m_passBitsLabel1, frame_.m_passBitsLabel2, frame_.m_passBitsLabel3, frame_.m_passBitsLabel4};
    }
    std::vector<wxGauge*> passGauges() const {
        return {frame_.m_passGauge1, frame_.m_passGauge2, frame_.m_passGauge3, frame_.m_passGauge4};
    }

    // --- About page
    wxChoice* languageChoice() const { return frame_.m_languageChoice; }

    // What a run's view shows in the status lines, for strengths no test
    // derives a key at.
    static void showRunStatus(EncryptFrame& frame, const RunStatus& status) {
        frame.MakeFileRunView().showStatus(status);
    }

private:
    const EncryptFrame& frame_;
};

namespace uitest {

// The direct children of `parent` that are a T and that `pick` takes, in
// creation order.
template <class T, class Pick>
std::vector<T*> childrenWhere(const wxWindow* parent, Pick pick) {
    std::vector<T*> found;
    for (wxWindow* child : parent->GetChildren()) {
        auto* kind = dynamic_cast<T*>(child);
        if (kind != nullptr && pick(*child)) {
            found.push_back(kind);
        }
    }
    return found;
}

// The direct children of `parent` that are a T, in creation order.
template <class T = wxWindow>
std::vector<T*> childrenOf(const wxWindow* parent) {
    return childrenWhere<T>(parent, [](const wxWindow&) { return true; });
}

// The direct children of `parent` that are a T and whose key record's first
// key is `key`, in creation order.
template <class T = wxWindow>
std::vector<T*> keyedChildren(const wxWindow* parent, const wxString& key) {
    return childrenWhere<T>(parent, [&](const wxWindow& child) {
        const KeyRecord* record = keyRecordOf(child);
        return record != nullptr && record->key() == key;
    });
}

// The direct children of `parent` that are a T and keep no key record, in
// creation order.
template <class T = wxWindow>
std::vector<T*> keylessChildren(const wxWindow* parent) {
    return childrenWhere<T>(parent, [](const wxWindow& child) { return keyRecordOf(child) == nullptr; });
}

// The `n`-th of `found` (from 0); null when there are fewer.
template <class T>
T* nth(const std::vector<T*>& found, std::size_t n) {
    return n < found.size() ? found[n] : nullptr;
}

// The one window of `found`; null when there is none or more than one.
template <class T>
T* only(const std::vector<T*>& found) {
    return found.size() == 1 ? found.front() : nullptr;
}

// The one direct child of `parent` whose key record's first key is `key`,
// as a T; null when no child or several keep that key, or it is no T.
template <class T = wxWindow>
T* keyedChild(const wxWindow* parent, const wxString& key) {
    return dynamic_cast<T*>(only(keyedChildren(parent, key)));
}

} // namespace uitest
