// Tag files the overlay dialogs write beside an image (the image path with
// ".tag" appended): Latin-1 text, "\n" line ends, C-locale numbers.
#pragma once

#include <QString>

class QWidget;

// The version written into the tag files' header lines.
extern const char* const kTagVersion;

// True when the tag file does not exist yet, or the user answered Yes to
// overwriting it (a question titled with its path).
bool ConfirmTagOverwrite(QWidget* parent, const QString& path);

// Replaces the file's content with the text in Latin-1. False, and nothing
// reported, when the file cannot be opened or not written whole.
bool WriteTagFile(const QString& path, const QString& text);
