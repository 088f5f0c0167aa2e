#pragma once

#include <wx/string.h>

#include <string>

// Overwrites every character of `text`, then empties it.
void wipeString(wxString& text);

// A password as the bytes key derivation works on: its UTF-8 encoding, the
// same on every machine and in every locale. The bytes are overwritten when
// the object goes.
class PasswordBytes {
public:
    explicit PasswordBytes(const wxString& password);
    ~PasswordBytes();

    PasswordBytes(const PasswordBytes&) = delete;
    PasswordBytes& operator=(const PasswordBytes&) = delete;

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};
