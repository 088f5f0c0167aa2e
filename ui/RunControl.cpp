// Starting runs on worker threads, stopping them, their completion, and
// closing the window while one is active.

#include "ui/EncryptFrame.h"

#include "ui/Secrets.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <exception>
#include <iostream>

void EncryptFrame::OnEncrypt(wxCommandEvent&) {
    StartRun(RunKind::Files, &EncryptFrame::EncryptWorker, kEncryptTexts);
}

void EncryptFrame::OnDecrypt(wxCommandEvent&) {
    StartRun(RunKind::Files, &EncryptFrame::DecryptWorker, kDecryptTexts);
}

void EncryptFrame::OnHash(wxCommandEvent&) {
    StartRun(RunKind::Hash, &EncryptFrame::HashWorker, kHashTexts);
}

void EncryptFrame::OnStop(wxCommandEvent&) {
    // Seen by the running encryption or decryption before its next file;
    // the next run starts without it.
    m_cancel.exchange(true);
}

void EncryptFrame::StartRun(RunKind kind, void (EncryptFrame::*body)(), const RunTexts& texts) {
    // The run members serve one run of each kind at a time. The page of an
    // active run is disabled, and so is the hasher's button during a hash,
    // and the whole window once it is closing, so this only guards against
    // events that were already queued.
    int& active = kind == RunKind::Files ? m_activeFileRuns : m_activeHashRuns;
    if (active > 0 || m_closeRequested) {
        return;
    }
    const wxBusyCursor busy;
    ++active;
    EnableChildren(m_encryptionPage, false, m_stopButton);
    if (kind == RunKind::Files) {
        wxString password = m_passwordCtrl->GetValue();
        m_password = password;
        wipeString(password);
        // A Stop counts for the run it was pressed during; one pressed while
        // idle or during a hash must not end the next run unseen.
        m_cancel.exchange(false);
    } else {
        EnableHashStart(false);
    }

    try {
        m_workers.start([this, body] { (this->*body)(); });
    } catch (const std::exception& e) {
        // No worker, so no completion would come: report and end the run here.
        ReportRunFailure(texts, wxString::FromUTF8(e.what()));
        OnWorkerFinished(kind);
    }
}

void EncryptFrame::EncryptWorker() {
    RunFlow(RunKind::Files, &EncryptFrame::EncryptFiles, kEncryptTexts);
}

void EncryptFrame::DecryptWorker() {
    RunFlow(RunKind::Files, &EncryptFrame::DecryptFiles, kDecryptTexts);
}

void EncryptFrame::HashWorker() {
    RunFlow(RunKind::Hash, &EncryptFrame::ComputeHashes, kHashTexts);
}

void EncryptFrame::RunFlow(RunKind kind, void (EncryptFrame::*flow)(), const RunTexts& texts) {
    // Whatever way the flow ends, the completion follows; only a window that
    // is closing refuses both.
    try {
        (this->*flow)();
    } catch (const HandOverRefused&) {
        return;
    } catch (const std::exception& e) {
        ReportRunFailure(texts, wxString::FromUTF8(e.what()));
    } catch (...) {
        ReportRunFailure(texts, "Unknown error.");
    }
    m_gui.post([this, kind] { OnWorkerFinished(kind); });
}

void EncryptFrame::ReportRunFailure(const RunTexts& texts, const wxString& what) {
    try {
        m_gui.call([&] {
            ShowRunMessage(wxString::Format("%s: %s", Translate(texts.error), what), Translate(texts.caption),
                           wxOK | wxICON_ERROR, this);
        });
    } catch (const HandOverRefused&) {
        // The window is closing: nobody is left to tell.
    } catch (const std::exception& e) {
        // Not even the message could be shown (memory ran out): the page
        // must still come back, so the completion goes on.
        std::cerr << "Cannot report the run's failure: " << e.what() << std::endl;
    }
}

void EncryptFrame::OnWorkerFinished(RunKind kind) {
    if (kind == RunKind::Files) {
        --m_activeFileRuns;
        // No copy of the password outlives its run.
        wipeString(m_password);
    } else {
        --m_activeHashRuns;
        EnableHashStart(true);
    }

    // Every run disables the page; it comes back only when none is left.
    if (RunsActive()) {
        return;
    }
    EnableChildren(m_encryptionPage, true, m_keyFileBox->IsChecked() ? nullptr : m_keyFileButton);
    if (m_closeRequested) {
        m_closingCursor.reset();
        Close();
    }
}

void EncryptFrame::EnableChildren(wxWindow* panel, bool enable, wxWindow* except) {
    if (panel == nullptr) {
        return;
    }
    for (wxWindow* child : panel->GetChildren()) {
        if (child == except || wxDynamicCast(child, wxGauge) != nullptr) {
            continue;
        }
        child->Enable(enable);
    }
}

void EncryptFrame::OnClose(wxCloseEvent& event) {
    if (!RunsActive()) {
        event.Skip();
        return;
    }
    // A file in progress is never cut short: the runs stop before their next
    // file, a hash before its next digest, and the last completion closes the
    // window. That may take long, so the window shows at once that the close
    // was taken.
    m_cancel.exchange(true);
    if (event.CanVeto()) {
        m_closeRequested = true;
        ShowClosing();
        event.Veto();
        return;
    }
    if (m_gui.operationRunning()) {
        // Called from inside a worker's operation, which cannot end while
        // this waits: the window goes once the last run has ended.
        m_closeRequested = true;
        Hide();
        return;
    }
    StopWorkers();
    event.Skip();
}

void EncryptFrame::ShowClosing() {
    // The children rather than the frame: a dialog open at this moment
    // enables the windows it disabled again when it ends, the frame among
    // them.
    for (wxWindow* child : GetChildren()) {
        child->Disable();
    }
    if (!m_closingCursor) {
        m_closingCursor.emplace();
    }
}

void EncryptFrame::StopWorkers() {
    // Refusing first means no worker can be waiting for this thread while
    // this thread waits for it, unless this thread is itself inside one of
    // their operations (a message box's own event loop); OnClose does not
    // wait then.
    m_cancel.exchange(true);
    m_gui.refuse();
    m_workers.waitAll();
    wipeString(m_password);
}
