#include "ui/Secrets.h"

#include <botan/mem_ops.h>

void wipeString(wxString& text) {
    for (auto it = text.begin(); it != text.end(); ++it) {
        *it = wxUniChar(0);
    }
    text.clear();
}

PasswordBytes::PasswordBytes(const wxString& password) {
    const wxScopedCharBuffer utf8 = password.utf8_str();
    // Reserved up front, so the bytes are never moved to a new block that
    // would leave the old one unwiped.
    bytes_.reserve(utf8.length() + 1);
    bytes_.assign(utf8.data(), utf8.length());
    Botan::secure_scrub_memory(const_cast<char*>(utf8.data()), utf8.length());
}

PasswordBytes::~PasswordBytes() {
    Botan::secure_scrub_memory(bytes_.data(), bytes_.size());
}
