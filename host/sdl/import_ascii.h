// Edit > Import ASCII File: a text file chosen in the window's file chooser is typed into the
// machine, as Paste Text types the clipboard.
#pragma once

struct machine;

// Opens the chooser on every file, in the folder used last ("paste.folder"), else the working
// folder. A file that can't be read (not a regular file, too large) leaves it open with why.
void open_ascii_chooser(machine& m);
