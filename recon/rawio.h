// Raw file reading (rawio.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Positions fp at a 64-bit byte offset and reads up to `pairs` (re, im) int16
// sample pairs into buf (2*pairs values, little-endian on disk); returns the
// number of whole pairs read.
std::size_t read_samples(std::FILE* fp, std::int64_t byte_offset, std::int16_t* buf,
                         std::size_t pairs);
// The same with one read call at the offset (more only when the call is cut
// short), straight into buf: no seek, no pass through the stream's buffer,
// and the stream's position stays.  For whole frames.
std::size_t read_frame(std::FILE* fp, std::int64_t byte_offset, std::int16_t* buf,
                       std::size_t pairs);
// Whether a sample read by read_samples or read_frame since the run began
// (reset_run_parameters clears it) was not 0: the images of a run that read
// such a sample are not all 0.
bool nonzero_sample_read();
// Opens the raw file for reading.  Null when it cannot be opened (errno
// gives the reason), and then *not_regular tells whether it exists but is no regular file (a folder, a
// device or a FIFO, which is refused without waiting for a writer).
std::FILE* open_raw_file(const std::string& path, bool* not_regular);
// Prints "Short of data!" on standard error and ends the run with status 1.
[[noreturn]] void short_of_data();
