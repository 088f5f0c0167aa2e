#include "ui/Localization.h"

#include <wx/xml/xml.h>

Localization::Localization() = default;

Localization::~Localization() = default;

bool Localization::load_file(const wxString& path) {
    wxXmlDocument document;
    if (!document.Load(path, "UTF-8")) {
        return false;
    }
    const wxXmlNode* root = document.GetRoot();
    if (root == nullptr || root->GetName() != "locale") {
        return false;
    }

    entries.clear();
    // Only direct children of the root count; anything nested deeper, and
    // every node that is not an "entry" element, is skipped.
    for (const wxXmlNode* node = root->GetChildren(); node != nullptr; node = node->GetNext()) {
        if (node->GetType() != wxXML_ELEMENT_NODE || node->GetName() != "entry") {
            continue;
        }
        // The first text or CDATA child, untrimmed; a later entry with the
        // same id replaces an earlier one.
        entries[node->GetAttribute("id", wxString())] = node->GetNodeContent();
    }
    return true;
}

wxString Localization::translate(const wxString& key) const {
    const auto it = entries.find(key);
    if (it == entries.end()) {
        return key;
    }
    wxString text = it->second;
    if (text.length() > max_length) {
        text.Truncate(static_cast<size_t>(max_length));
    }
    return text;
}
