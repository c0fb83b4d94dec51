// A write stream that keeps the errno of its first failed write
// (errnostream.cpp), for the text dumps: a later flush that works does not
// hide an earlier write that failed, nor its reason.
#pragma once

#include <cstdio>

// A stream on fd that keeps the errno of its first failed write; a plain
// one when every slot is taken (eight streams at once).  Closing the stream
// closes fd.
std::FILE* errno_keeping_stream(int fd);
// The errno of the first write of an errno_keeping_stream that failed; 0
// when none failed (or fp is a plain stream).
int stream_error(std::FILE* fp);
