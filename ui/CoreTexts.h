#pragma once
// The texts that the Qt-free core hands the window (statuses, alarm captions, mode names,
// messages) stay Russian there, as the files and the terminal show them; the window translates
// them here when it shows them.
#include <QString>
#include <string>

// `text` in the window's language: a known text, or one of the known forms with numbers, names
// or other known texts in it (each piece translated too); any other text as it is.
QString CoreText(const QString& text);
QString CoreText(const std::string& text);
QString CoreText(const char* text);
