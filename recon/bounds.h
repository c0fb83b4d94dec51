// The raw data that the run's selection reads (bounds.cpp): where it ends,
// and the check that the raw file holds it.
#pragma once

#include <cstdint>

// Size of the raw file (opened as a regular file); 0 when it cannot be
// told, so that every selection is short of data.
std::int64_t raw_file_size();

// Repetitions that the raw file holds for the data type.
int file_repetitions();

// The raw file must hold every byte that the selected images read, and with
// several receivers each receiver's reads must stay inside its own data:
// otherwise "Short of data!" with what the selection needs, what the file
// holds and the -reps or -sl2 that would fit, on standard error, then
// fail_exit.
void check_data();
