// Recognition of a raw file written for the other build's header size
// (headersize.cpp).
#pragma once

// After the header decoding: false (after a message naming the program that
// reads it) when the raw file was written with the other build's header
// size.  `revision_size` is the header size that the header's revision
// number names (0 for none): a size settles it; without one, a file whose
// size is the other header plus the whole data the header describes, and not
// ours plus that data, is the other build's.
bool check_header_size(int revision_size);
