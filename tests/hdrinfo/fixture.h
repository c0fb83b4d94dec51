// Sample headers for the hdrinfo tests, built through the header library:
// every field gets a distinct value whose bytes differ from their reversal,
// so that a wrong offset or a missing byte swap changes the report.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hdrlib/hdrlib.h"

namespace fixture {

// Writes a distinct value into every field of `sec` listed in `fields`
// (skipping the names in `skip`); `salt` keeps records apart.
void fillDistinct(GESubSec& sec, const std::vector<FieldInfo>& fields, int salt,
                  const std::vector<std::string>& skip = {});

inline constexpr int kSlices = 3;

// A whole raw header of revision `rev` (0, 2, 4, 5, 8, 10, 12, 14) in byte
// order `order`, every field filled, kSlices slices in the acquisition table.
// `tweak` may change fields after the fill.
std::string rawHeader(int rev, int order, const std::function<void(GERawHdr&)>& tweak = {});
// A whole image header of revision `rev` (1, 3, 6, 7, 9, 11, 13, 15) with
// every record field and byte area filled.
std::string imageHeader(int rev, int order, const std::function<void(GEImgHdr&)>& tweak = {});

// Writes `bytes` to a file under the test's temporary directory; returns its path.
std::string writeTemp(const std::string& name, const std::string& bytes);

// Runs hdrinfo in-process on `path`; returns exit status, fills out and err.
int run(const std::string& path, std::string* out, std::string* err = nullptr);

// The report split into lines (without their newlines).
std::vector<std::string> lines(const std::string& report);

}  // namespace fixture
