#pragma once

// The desktop's list of recently used files (recently-used.xbel in the
// user's data folder). GTK's file choosers add every file chosen in them to
// it, and show it again in their Recent view; an encryption program leaves
// no record of the files it worked on. GTK's own switch for the list is no
// way out: switched off, GTK empties the whole list, other programs'
// entries too, whenever it writes it, and it writes it at the latest when
// the program ends, once any chooser has been opened.

// Makes GTK write the list back without the items this process added to
// it, and with every other program's entry as it found it. Call it once
// GTK is initialised, before any chooser opens.
void recordNoRecentFiles();
