#pragma once

#include <wx/log.h>

#include <filesystem>
#include <string>
#include <vector>

namespace uitest {

// Makes `folder` the current directory until the object goes.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedCurrentDir() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path previous_;
};

// Takes the toolkit's log while it lives, so that nothing the toolkit logs
// reaches a dialog or the console, and keeps what was logged.
class CapturedLog : public wxLog {
public:
    struct Record {
        wxLogLevel level;
        wxString text;
    };

    CapturedLog() : previous_(wxLog::SetActiveTarget(this)) {}
    ~CapturedLog() override { wxLog::SetActiveTarget(previous_); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    const std::vector<Record>& records() const { return records_; }
    bool hasError() const {
        for (const Record& r : records_) {
            if (r.level <= wxLOG_Error) {
                return true;
            }
        }
        return false;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override {
        records_.push_back({level, text});
    }

private:
    wxLog* previous_;
    std::vector<Record> records_;
};

} // namespace uitest
