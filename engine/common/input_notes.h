// What the file readers have to tell the person who runs a job about an
// input, beyond "nothing read": a file refused on the way (it unpacks beyond
// its limit, its body holds no record for too long), a file that ends inside
// a record, epochs far from the rest of their file. The readers trace these
// as well; a host that shows a job's messages installs a callback and gets
// each note as "<file>: <text>", the file being the one named by the
// innermost input_note_file of the thread (just "<text>" without one).
#pragma once

#include <functional>

#include "common/trace.h"

// How bad a note is: a warning (the file is read, with a flaw), or a
// refusal (the file, or its rest, is not read: a job that needs it fails).
enum input_note_kind_e : int { INPUT_NOTE_WARNING = 0, INPUT_NOTE_REFUSED = 1 };

// Notes of this thread while the object lives are about `path`.
class input_note_file {
public:
    explicit input_note_file(const char* path);
    ~input_note_file();
    input_note_file(const input_note_file&) = delete;
    input_note_file& operator=(const input_note_file&) = delete;

private:
    const char* previous_;
};

// Traces the note (level 2) and hands it to the callback. The text is cut
// to 1023 bytes.
void input_note(int kind, const char* format, ...) VEXAL_PRINTF(2, 3);

// The host's callback; an empty function removes it. Installed while no
// reader runs; called on the reader's thread.
void input_notes_set_callback(std::function<void(int kind, const char* text)> callback);
