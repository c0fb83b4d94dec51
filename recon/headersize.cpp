// Recognition of a raw file written for another header size.
#include "headersize.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bounds.h"
#include "failure.h"
#include "frames.h"
#include "params.h"
#include "rawlayout.h"
#include "shell.h"

namespace {

int other_size() {
  return kRawLayouts[0].header_size == RDB_HEADER_SIZE_BYTES ? kRawLayouts[1].header_size
                                                             : kRawLayouts[0].header_size;
}

// The refusal of a file with headers of another size: why they are of that
// size, and who reads them.
bool refuse_header_size(int size, const std::string& why, const std::string& reader) {
  report("The raw file %s has %d-byte raw headers (%s): %s; %s reads %d-byte headers only.\n",
         pfile.c_str(), size, why.c_str(), reader.c_str(), program_for(RDB_HEADER_SIZE_BYTES),
         RDB_HEADER_SIZE_BYTES);
  return false;
}

// A revision number as the shortest decimal with at least one decimal place
// that reads back as the same float (9.0, 14.3, 20.005).
std::string number_text(float number) {
  std::string text;
  for (int places = 1; places <= 9; ++places) {
    text = strprintf("%.*f", places, static_cast<double>(number));
    if (std::strtof(text.c_str(), nullptr) == number) break;
  }
  return text;
}

// The first four bytes of the raw file, read where they lie (the stream's
// position stays); false when the file holds fewer.
bool read_first4(unsigned char* out) {
  std::size_t got = 0;
  while (got < 4) {
    const ssize_t n = ::pread(fileno(fin), out + got, 4 - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool check_raw_revision(bool* own_revision) {
  const int ours = RDB_HEADER_SIZE_BYTES;
  *own_revision = false;
  unsigned char first4[4] = {};
  const RevisionMatch m = read_first4(first4) ? identify_revision(first4) : RevisionMatch{};
  if (m.revision != nullptr) {
    const int size = m.revision->header_size;
    if (size == ours && m.big_endian) {
      // Every header field would be read with its bytes reversed.
      report("The raw file %s stores its header big-endian (its revision number %s reads so): %s "
             "and %s read little-endian headers only.\n",
             pfile.c_str(), number_text(m.revision->number).c_str(),
             program_for(kRawLayouts[0].header_size), program_for(kRawLayouts[1].header_size));
      return false;
    }
    if (size == ours) {
      *own_revision = true;
    } else {
      const std::string why = "its revision number " + number_text(m.revision->number) +
                              (m.big_endian ? ", stored big-endian," : "") +
                              " is that of a raw revision with headers of that size";
      // Both builds read every header field little-endian.
      const std::string reader =
          m.big_endian ? "no program here reads it (both builds read little-endian headers)"
          : size == other_size() ? std::string(program_for(size)) + " reads it"
                                 : "no program here reads it";
      return refuse_header_size(size, why, reader);
    }
  }
  const std::int64_t size = raw_file_size();
  if (size < ours) {
    report("%s: %s, shorter than the %d-byte raw header\n", pfile.c_str(),
           counted(size, "byte", "bytes").c_str(), ours);
    return false;
  }
  return true;
}

bool check_header_size(bool own_revision) {
  if (own_revision) return true;
  const int ours = RDB_HEADER_SIZE_BYTES, other = other_size();
  // Header plus the data it describes make the whole file with the other
  // size's header, and not with ours.
  const std::int64_t data = described_data_bytes();
  const std::int64_t size = raw_file_size();
  if (data < 0 || size - other != data || size - ours == data) return true;
  return refuse_header_size(other,
                            strprintf("its %lld bytes are such a header and the %s of sample "
                                      "data that the header describes",
                                      static_cast<long long>(size),
                                      counted(data, "byte", "bytes").c_str()),
                            std::string(program_for(other)) + " reads it");
}

bool check_raw_data_size(std::int64_t stated) {
  if (stated == 0) return true;
  const std::int64_t per = receiver_bytes();
  Checked64 c;
  const std::int64_t described = per < 0 ? -1 : c.mul({per, ncoil});
  if (described >= 0 && !c.overflow() && described == stated) return true;
  const std::string counts =
      described < 0 || c.overflow()
          ? "beyond any file size"
          : counted(described, "byte", "bytes") + " (" + counted(ncoil, "receiver", "receivers") +
                " of " + counted(per, "byte", "bytes") + ")";
  report("The header of %s states %s of raw data (rhrawsize), but its counts describe %s: the "
         "counts do not fit the data\n",
         pfile.c_str(), counted(stated, "byte", "bytes").c_str(), counts.c_str());
  return false;
}
