// Volume step (writebrik.cpp).
#pragma once

// Version text printed by the usage text and written into the volume notes.
inline constexpr const char* kVersion = "tovan 17.3";

// Builds the volume of every receiver (or combination) and echo of which the
// run wrote an image, with to3d, adds its notes with 3dNotes, then, unless
// -noimgfiles 0, removes the image files.  0 when a command failed (the
// volumes made and the images are kept) or the clean-up left a name; a
// failed check of a volume's files ends the run itself.
int writebrik();
