// Recognition of a raw file written for another header size
// (headersize.cpp).
#pragma once

#include <cstdint>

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

// After the header decoding and the header limits: false (after a message
// giving both sizes) when the header states its raw data size (`stated`,
// rhrawsize; 0 states none) and the counts describe another: the receivers
// times one receiver's data.  Every receiver's data would be read from the
// wrong place.  Data after the raw data (other saved data) are allowed, so
// the file's length takes no part.
bool check_raw_data_size(std::int64_t stated);
