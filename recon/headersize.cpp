// Recognition of a raw file written for the other build's header size.
#include "headersize.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "bounds.h"
#include "frames.h"
#include "params.h"
#include "rawlayout.h"
#include "shell.h"

bool check_header_size(int revision_size) {
  const int ours = RDB_HEADER_SIZE_BYTES;
  const int other = kRawLayouts[0].header_size == ours ? kRawLayouts[1].header_size
                                                       : kRawLayouts[0].header_size;
  if (revision_size == ours) return true;
  std::string why;
  if (revision_size == other) {
    for (const RawRevision& r : kRawRevisions)
      if (r.header_size == other)
        why = strprintf("its revision number %.1f is that of a raw revision with headers of that size",
                        static_cast<double>(r.number));
  } else {
    // Header plus the data it describes make the whole file with the other
    // size's header, and not with ours.
    const std::int64_t data = described_data_bytes();
    const std::int64_t size = raw_file_size();
    if (data < 0 || size - other != data || size - ours == data) return true;
    why = strprintf("its %lld bytes are such a header and the %lld bytes of sample data that the "
                    "header describes",
                    static_cast<long long>(size), static_cast<long long>(data));
  }
  std::fflush(stdout);
  std::fprintf(stderr,
               "The raw file %s has %d-byte raw headers (%s): %s reads it; %s reads %d-byte "
               "headers only.\n",
               pfile.c_str(), other, why.c_str(), program_for(other), program_for(ours), ours);
  return false;
}
