// The record of the files the run wrote and their removal (written.cpp).
//
// During the reconstruction write_image reports every file it creates with
// its identity (plan_wrote); the -saveraw dumps are made here too.  A
// failure before the reconstruction has finished removes the files written
// so far (discard_written, the failure clean-up that check_run_plan sets for
// fail_exit).  Every removal removes a name only while it still holds the
// file written there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "outfile.h"

struct Output;

// Before write_image creates `fname`: with a plan, a name that is not one of
// the run's or that was already written ends the run (status 1).  Gives the
// file's position for plan_wrote (-1 without a plan).
std::int64_t plan_may_write(const std::string& fname);
// Records that write_image created the file at `pos`, with identity id
// (nothing for -1), and the file's stamp, read now that it is in place: the
// rename that placed it was the run's last change to it.
void plan_wrote(std::int64_t pos, const FileId& id);

// Calls fn with the name, identity and plan position of every file that this
// run wrote.
void for_each_output(
    const std::function<void(const std::string&, const FileId&, std::int64_t)>& fn);
// The file the run wrote at plan position pos; null when it wrote none
// there.
const Output* written_output(std::int64_t pos);

// The text dumps of -saveraw, in the current folder.
inline constexpr const char* kTrajectoryDump = "kxkyfiledata.txt";
inline constexpr const char* kRawDump = "reorderrawdata.txt";

// Creates the text dump `name` (-saveraw) under a temporary name of its own;
// a dump that cannot be created ends the run ("Can't open NAME!").  A
// failure during the reconstruction removes it with the images.
std::FILE* create_dump(const std::string& name);
// Closes the text dump `name` that fp writes; a write that failed, even one
// whose error a later flush did not repeat, ends the run ("Can't write
// NAME!").
void finish_dump(std::FILE*& fp, const std::string& name);
// Renames the complete, closed text dumps to their names: both names and
// both temporaries are checked first, and a rename that fails undoes the
// renames before it, so that the names hold either all the new dumps or all
// that they held.  From then on the dumps are the run's result: a later
// failure keeps them.
void place_dumps();

// Marks the end of the reconstruction: from here on a failure keeps the images.
void finish_reconstruction();

// On a failure during the reconstruction: removes the files this run wrote
// (remove_run_files).
void discard_written();
// Removes the files this run wrote (images and field maps, a file still
// under its temporary name, text dumps not yet placed), each only while its
// name still holds it, and says on standard error how many it removed and
// how many it left.  Placed text dumps stay.
void remove_run_files();
