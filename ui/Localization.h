#pragma once

#include <wx/string.h>

#include <cstdint>
#include <map>

// The texts of one language, by localisation key, read from a language file:
//
//   <locale>
//     <entry id="PAGE_ABOUT">About</entry>
//     ...
//   </locale>
//
// A key that the file does not provide translates to itself, so a missing
// text shows as its key rather than as nothing.
class Localization {
public:
    Localization();
    ~Localization();

    // Replaces the table with the entries of the file at `path`. False when
    // the file does not load as XML or its root is not "locale"; the table is
    // then left as it was. The toolkit's XML reader logs its own errors.
    bool load_file(const wxString& path);

    // The text stored under `key` (exact match), cut to max_length
    // characters, or `key` itself when there is none.
    wxString translate(const wxString& key) const;

    // The longest text a lookup hands out; stored texts are kept whole.
    static constexpr std::uint64_t max_length = 1024;
    std::map<wxString, wxString> entries;
};
