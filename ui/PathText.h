#pragma once

#include <wx/string.h>

#include <filesystem>

// A path as the toolkit shows it, and as the file system and the engine take
// it, converted the way the toolkit itself converts file names.
inline std::filesystem::path toPath(const wxString& text) {
    return std::filesystem::path(text.fn_str().data());
}

inline wxString fromPath(const std::filesystem::path& path) {
    return wxString(path.c_str(), *wxConvFileName);
}
