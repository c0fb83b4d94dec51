// The names of the run's output files and volumes (names.cpp): the one
// writer and the one reader of the image-name grammar, and the volumes' file
// patterns and prefixes.  Which parts a run's names show and the digits of
// their numbers are fixed with the run's plan (plan.h) and handed in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Digits of the receiver, echo, slice and repetition numbers in the image
// file names, the same for every name of a run.
struct NameDigits {
  int coil = 2, echo = 2, slice = 2, frame = 4;
};

// How the image names of one run are made.
struct ImageNaming {
  bool coil_part = false;       // the data have several receivers: ".cNN" for one receiver's image
  bool echo_part = false;       // several echoes (spin-warp phases): ".eNN"
  bool many_receivers = false;  // the data have 100 receivers or more (the volume patterns)
  NameDigits digits;
};

// The numbers an image name shows, 1-based; coil 0 is the combined image
// (no receiver part).
struct ImageNumbers {
  int coil = 0, echo = 1, slice = 1, frame = 1;
};

// The name grammar.  The writer: the base name, the kind's tag (kind_part),
// then ".cNN" for a receiver's image when the data have several, ".eNN" when
// the names show echoes, then ".SS.FFFF" (slice and frame), each number with
// the naming's digits.
std::string image_file_name(const ImageNaming& naming, const std::string& base,
                            const char* kind_part, const ImageNumbers& n);
// The reader: the numbers of the suffix that begins at `at` of name (after
// the base name and the tag) and runs to its end; false when that is no
// suffix of the grammar.  An absent receiver part reads as coil 0, an absent
// echo part as echo 1.  It does not check the digits: a reader that needs
// the very name writes it again and compares.
bool read_image_suffix(const std::string& name, std::size_t at, ImageNumbers* n);

// Whether the file name `name` (without folder) begins with the output base
// name's file-name part followed by a dot: the names that the clean-up
// takes in, and with which the volumes' file patterns begin.
bool named_after_base(const std::string& name);

// Volume of receiver index i up to its echo part.
std::string volume_head(const ImageNaming& naming, int i);
// Volume of receiver index i (0 when combined) and echo index e: the literal
// part of its to3d file pattern (the star follows) and its prefix.
std::string volume_stem(const ImageNaming& naming, int i, int e);
std::string volume_prefix(const ImageNaming& naming, int i, int e);

// Reads the decimal number at `at` of s and moves past it.
bool read_number(const std::string& s, std::size_t& at, std::int64_t& v);
// Whether s continues with `text` at `at`; moves past it.
bool read_text(const std::string& s, std::size_t& at, const char* text);
