// The end of a failed run (failure.cpp).
//
// Every failure that stops tovan follows one contract:
//   1. standard output is flushed, so that the log printed so far comes
//      before the message;
//   2. the message goes to standard error, one or more whole lines;
//   3. fail_exit runs the failure clean-up, which the run's outputs set
//      (begin_outputs, outputs.h): while the images are being written it
//      removes the files this run wrote, each only while its name still
//      holds it, and puts back at its name each earlier file that one of
//      them replaced;
//   4. the process ends with status 1.
// fail() does all four.  report() does the first two, for a function that
// returns its failure to a caller that ends the run (the header checks, the
// trajectory design) or that has more to undo before fail_exit (a failed
// volume removes the run's files first).  Code that prints a message of
// several parts (the short-data report, the list of other files in the
// output folder) prints them itself and then calls fail_exit.  Some texts of a failure go to
// standard output instead, because their text and place are part of the
// program's documented output: the usage text (printed before a wrong command
// line ends the run), the messages of a wrong coil list (-coil), the refusal
// of a reconstruction type the program does not handle ("Sorry, I don't
// recognize this data file") and the end of a failed spiral design
// ("genspiral failed!", "gensp failed!", after the iterative design's
// report).  Each of them is followed by a line on standard error that says
// what failed and that the run stopped, so that a run whose log goes to a
// file still reports its failure where the user sees it.
//
// A complete run checks standard output at its end (written and closed
// without error); a write error is reported on standard error and ends the
// run with status 1, without the failure clean-up: its files are complete.
#pragma once

#include <string>

// Ends the run after a failure whose message is already printed: calls the
// failure clean-up, flushes the streams, exit status 1.
[[noreturn]] void fail_exit();
void set_failure_cleanup(void (*cleanup)());
// Flushes standard output and prints the printf-style message on standard
// error.
void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// report(), then fail_exit.
[[noreturn]] void fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Refuses data that cannot be reconstructed safely: "Cannot reconstruct these
// <kind> data: <why>" on standard error, then fail_exit.
[[noreturn]] void cannot_reconstruct(const char* kind, const std::string& why);
// Flushes and closes standard output once all of it is written, so that a
// write error (a full disk, for one) does not pass unseen.  False, after
// "standard output: <reason>" on standard error, when any part failed.
bool close_stdout();
