// A write stream that keeps the errno of its first failed write
// (errnostream.cpp), for the text dumps: a later flush that works does not
// hide an earlier write that failed, nor its reason.
#pragma once

#include <cstdio>

// A stream on fd that keeps the errno of its first failed write, however
// many are open at once; nullptr (with errno set) when it cannot be made, fd
// then left open.  Closing the stream closes fd.
std::FILE* errno_keeping_stream(int fd);
// The errno of the first write of an errno_keeping_stream that failed; 0
// when none failed (or fp is not such a stream).
int stream_error(std::FILE* fp);
