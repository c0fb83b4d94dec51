// Identification of a raw or image file header by its content.
#pragma once

#include <string>
#include <vector>

// {file type (0 raw, 1 image), revision code, header size (raw) or pixel
// offset (image), byte order}; all -1 when nothing matches.
using FtypeInfo = std::vector<int>;

// `source` is opened as a file path when it can be one and the file opens;
// otherwise its bytes are the data. A path to something that is not a
// regular file (a directory, a device, a pipe) is never read: it matches
// nothing.
FtypeInfo GEftype(const std::string& source);

// Whether `source` may name a file: not empty and free of NUL bytes. A string
// holding a NUL is header bytes, never a path (a header beginning "A0\0\0" must
// not open a local file "A0").
bool mayBePath(const std::string& source);

// How a path-or-bytes argument is taken. kRegularFile: it may be a path and
// names a regular file (which the caller still has to open); kOtherFile: it
// names something that exists but is not a regular file, whose size and
// contents are not those of a header file and which is never opened (a pipe
// would block the opening); kBytes: anything else.
enum class SourceKind { kBytes, kRegularFile, kOtherFile };
SourceKind sourceKind(const std::string& source);
