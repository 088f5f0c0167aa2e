/*
 * Copies text into SecureBytes as UTF-8 and overwrites the temporary copies it passes through.
 */
#include "ui/Secrets.h"

#include <botan/mem_ops.h>

void wipeString(wxString& text) {
    for (auto it = text.begin(); it != text.end(); ++it) {
        *it = wxUniChar(0);
    }
    text.clear();
}

SecureBytes secureUtf8(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const auto* begin = reinterpret_cast<const std::uint8_t*>(utf8.data());
    SecureBytes bytes(begin, begin + utf8.length());
    // Scrubbed only once the copy into `bytes` is made.
    Botan::secure_scrub_memory(const_cast<char*>(utf8.data()), utf8.length());
    return bytes;
}
