// Recognition of a raw file written for another header size
// (headersize.cpp).
#pragma once

// Before the header is read: false (after a message on standard error) when
// the raw file's first bytes name a raw revision whose headers are not this
// build's size (the message gives the revision number, its header size and
// the program that reads it, if any), or when the file is shorter than this
// build's header, or when they name a revision of this build's header size
// stored big-endian (both builds read little-endian headers).  *own_revision tells whether they name a revision of this
// build's header size.
bool check_raw_revision(bool* own_revision);

// After the header decoding, for a file that names no revision of this
// build's size: false (after a message naming the program that reads it)
// when its size is the other build's header plus the whole data the header
// describes, and not ours plus that data.
bool check_header_size(bool own_revision);
