// Option parser and receiver-coil list.
#include <gtest/gtest.h>

#include "epi.h"
#include "params.h"
#include "recon_util.h"
#include "run_files_util.h"
#include "tovan.h"

namespace {

using namespace recontest;

// Each test runs between two resets of the run parameters, so the globals that parsearg, parsecoil
// and the direct assignments below change cannot carry into the next test.
class Options : public testing::Test {
 protected:
  void SetUp() override { reset_run_parameters(); }
  void TearDown() override { reset_run_parameters(); }
};

// With 0 as its last argument, parsearg is the count pass: it returns how many words the options
// take. A value option counts 2, a flag 1, and an unknown option 0. For example, "-sl1 3 -sl2 5"
// gives 2 + 2 = 4.
TEST_F(Options, CountsValueOptionsTwiceAndFlagsOnce) {
  struct Case {
    std::vector<std::string> words;
    int count;
  };
  // In the -reps case, "-float" is taken as the value of -reps (2 words) and is also matched as a
  // flag (1 more), so the count is 3, not 2.
  const std::vector<Case> cases = {
      {{"tovan", "raw", "out"}, 0},
      {{"tovan", "-float", "raw", "out"}, 1},
      {{"tovan", "-sl1", "3", "-sl2", "5", "raw", "out"}, 4},
      {{"tovan", "-unknown", "raw", "out"}, 0},           // ignored, not counted
      {{"tovan", "-reps", "-float", "x", "raw", "out"}, 3},  // value matched again
      {{"tovan", "-coil", "1:2", "-nocomb", "raw", "out"}, 3},
  };
  for (auto c : cases) {
    Argv a(c.words);
    // The streamed option word names the failing case in the test output.
    EXPECT_EQ(parsearg(a.argv(), a.argc(), 0), c.count) << c.words[1];
  }
}

TEST_F(Options, SetPassStoresValues) {
  Argv a({"tovan", "-sl1", "3", "-sl2", "5", "-reps", " +7", "-b0map", "3", "-foffset", "-12.5e1",
          "-navc", "1", "-imgtyp", "15", "-npix", "128", "-zoomf", "2", "-maxwell", "1", "-print",
          "0", "-noimgfiles", "0", "-float32", "-noft", "-nocomb", "-scale", "0.25", "-headfudge",
          "3", "-nopc", "-noshift", "-nofilter", "-coil", "2:4", "-nav0", "-saveraw", "raw", "out"});
  begin_capture();
  // The return value is not checked here; the set pass is run only for the globals it leaves and
  // for what it prints.
  parsearg(a.argv(), a.argc(), 1);
  EXPECT_EQ(end_capture(), "");  // -headfudge prints only for EPI data
  EXPECT_EQ(isl1, 2);
  EXPECT_EQ(isl2, 5);
  EXPECT_EQ(nf2do, 7);
  EXPECT_EQ(bmapflag, 3);
  EXPECT_FLOAT_EQ(foffin, -125.0f);
  EXPECT_EQ(navc, 1);
  EXPECT_EQ(imgtyp, 15);
  EXPECT_EQ(npix, 128);
  EXPECT_FLOAT_EQ(zoomf, 0.5f);
  EXPECT_EQ(domaxwell, 1);
  EXPECT_EQ(printflag, 0);
  EXPECT_EQ(noimgfiles, 0);
  EXPECT_EQ(outfloat, 1);  // -float32 begins with -float
  EXPECT_EQ(noft, 1);
  EXPECT_EQ(combine, 0);
  EXPECT_FLOAT_EQ(outscale, 0.25f);
  // Giving -scale also sets changescale, separate from the value stored in outscale.
  EXPECT_EQ(changescale, 1);
  EXPECT_EQ(headfudge, 3);
  EXPECT_EQ(dopc, 0);
  EXPECT_EQ(doshift, 0);
  EXPECT_EQ(dofilter, 0);
  // The -coil text is stored unparsed, with usecoilstr set; parsecoil reads it later against the
  // receiver count.
  EXPECT_EQ(coilstr, "2:4");
  EXPECT_EQ(usecoilstr, 1);
  EXPECT_EQ(nav0, 1);
  EXPECT_EQ(saveraw, 1);
}

// recotype 1 with a non-null epi block is the case where -headfudge also writes the block and
// prints one line. In SetPassStoresValues neither is set, so only the global changes and nothing
// is printed.
TEST_F(Options, HeadfudgeOnEpiDataSetsTheBlockAndPrints) {
  recotype = 1;
  epi = new EpiParams;
  Argv a({"tovan", "-headfudge", "3", "raw", "out"});
  begin_capture();
  parsearg(a.argv(), a.argc(), 1);
  EXPECT_EQ(end_capture(), "epi->headfudge=3\n");
  EXPECT_EQ(epi->headfudge, 3);
}

// Values at the ends of their ranges, and words that are numbers in full
// however they are written, are kept.
TEST_F(Options, ValuesInsideTheirRangesAreKept) {
  // stored is a captureless lambda that reads the global after the parse. Each is widened to
  // double, so int and float options share one table and one comparison.
  struct Case {
    const char* option;
    const char* word;
    double want;
    double (*stored)();
  };
  // -sl1 -2147483647 is stored one less, as -2147483648, the lowest int, so it is the lowest word
  // -sl1 can take. -zoomf stores the reciprocal: 0.0625 gives 16, and the hex float 0x1p2 (4)
  // gives 0.25. Float wants are written as float literals, so they match the stored float exactly.
  const Case cases[] = {
      {"-sl1", "-2147483647", -2147483648.0, [] { return static_cast<double>(isl1); }},
      {"-sl2", "2147483647", 2147483647.0, [] { return static_cast<double>(isl2); }},
      {"-reps", "  -3", -3.0, [] { return static_cast<double>(nf2do); }},  // leading blanks, sign
      {"-b0map", "3", 3.0, [] { return static_cast<double>(bmapflag); }},
      {"-foffset", "-3.4e38", -3.4e38f, [] { return static_cast<double>(foffin); }},
      {"-navc", "1", 1.0, [] { return static_cast<double>(navc); }},
      {"-imgtyp", "0", 0.0, [] { return static_cast<double>(imgtyp); }},
      {"-imgtyp", "31", 31.0, [] { return static_cast<double>(imgtyp); }},
      {"-zoomf", "0.0625", 16.0, [] { return static_cast<double>(zoomf); }},
      {"-zoomf", "16", 0.0625, [] { return static_cast<double>(zoomf); }},
      {"-zoomf", "0x1p2", 0.25, [] { return static_cast<double>(zoomf); }},
      {"-maxwell", "0", 0.0, [] { return static_cast<double>(domaxwell); }},
      {"-print", "2", 2.0, [] { return static_cast<double>(printflag); }},
      {"-noimgfiles", "1", 1.0, [] { return static_cast<double>(noimgfiles); }},
      // The switches take any whole number (0 off, others on), -print too
      // (compared as > 0 and > 1).
      {"-navc", "2", 2.0, [] { return static_cast<double>(navc); }},
      {"-maxwell", "-1", -1.0, [] { return static_cast<double>(domaxwell); }},
      {"-print", "3", 3.0, [] { return static_cast<double>(printflag); }},
      {"-print", "-2147483648", -2147483648.0, [] { return static_cast<double>(printflag); }},
      {"-noimgfiles", "2", 2.0, [] { return static_cast<double>(noimgfiles); }},
      {"-scale", "-2", -2.0, [] { return static_cast<double>(outscale); }},
      {"-scale", "1e-40", 1e-40f, [] { return static_cast<double>(outscale); }},  // not 0 as a float
      {"-headfudge", "-2147483648", -2147483648.0, [] { return static_cast<double>(headfudge); }},
  };
  // Parameters are reset for each case, so every case starts from the same defaults whatever the
  // earlier cases stored.
  for (const Case& c : cases) {
    reset_run_parameters();
    Argv a({"tovan", c.option, c.word, "raw", "out"});
    parsearg(a.argv(), a.argc(), 1);
    // Exact equality holds because each want is already the value the global holds after its
    // conversion, including float rounding.
    EXPECT_EQ(c.stored(), c.want) << c.option << " " << c.word;
  }
}

using OptionsDeathTest = Options;

// The usage path exits the process, so each parse runs in a child, and only its status and
// captured output are checked.
TEST_F(OptionsDeathTest, UsageAndStatusOneWhenWordsAreMissing) {
  // The count pass total is taken from argc, and fewer than two words left for the file names
  // brings the usage. A value that is also matched as a flag is counted twice, and -noftout is
  // matched as -noft by its prefix. Both use up a word the file names need.
  const std::vector<std::vector<std::string>> cases = {
      {"tovan"},
      {"tovan", "raw"},
      {"tovan", "-reps"},                             // value option as last word
      {"tovan", "raw", "out", "-sl1"},
      {"tovan", "-reps", "-float", "raw", "out"},     // 5 words less 3 leave 2
      {"tovan", "raw", "-noftout"},                    // output name counted as -noft
  };
  for (auto c : cases) {
    Argv a(c);
    // in_child gives the child's exit status and its standard output (out) and error (err). The
    // usage text goes to standard output.
    const auto r = in_child([&] { parsearg(a.argv(), a.argc(), 0); });
    EXPECT_EQ(r.status, 1) << c.back();
    EXPECT_NE(r.out.find("\nUsage: tovan [options] raw_file out_file\n"), std::string::npos)
        << c.back();
  }
  // A complete command line leaves the child with status 0, so the status 1 above comes only from
  // the usage path.
  Argv ok({"tovan", "-float", "raw", "out"});
  EXPECT_EQ(in_child([&] { parsearg(ok.argv(), ok.argc(), 0); }).status, 0);
}

// A value word that is not a number in full, or a number outside the
// option's range, stops the set pass with status 1 and one line naming the
// option and the word.
TEST_F(OptionsDeathTest, WordsThatAreNotValuesOfTheOptionAreRefused) {
  struct Case {
    const char* option;
    const char* word;
    const char* message;
  };
  // A word that does not convert in full is quoted in the message. A word that converts but falls
  // outside the range is shown unquoted, with the range. -sl1 -2147483648 is refused because it is
  // stored one less. A -scale that reads as 0 and a -foffset that overflows to inf each have their
  // own message.
  const Case cases[] = {
      {"-scale", "abc", "-scale 'abc' is not allowed: it is not a number\n"},
      {"-scale", "", "-scale '' is not allowed: it is not a number\n"},
      {"-foffset", " ", "-foffset ' ' is not allowed: it is not a number\n"},
      {"-zoomf", "2x", "-zoomf '2x' is not allowed: it is not a number\n"},
      {"-reps", "12x", "-reps '12x' is not allowed: it is not a whole number\n"},
      {"-npix", "1e40", "-npix '1e40' is not allowed: it is not a whole number\n"},
      {"-sl1", "2.0", "-sl1 '2.0' is not allowed: it is not a whole number\n"},
      {"-reps", "-float", "-reps '-float' is not allowed: it is not a whole number\n"},
      {"-reps", "99999999999",
       "-reps 99999999999 is not allowed: not a number of repetitions, expected -2147483648 to "
       "2147483647\n"},
      {"-sl1", "-2147483648",
       "-sl1 -2147483648 is not allowed: not a slice number, expected -2147483647 to "
       "2147483647\n"},
      {"-navc", "1.5", "-navc '1.5' is not allowed: it is not a whole number\n"},
      {"-print", "two", "-print 'two' is not allowed: it is not a whole number\n"},
      {"-imgtyp", "32", "-imgtyp 32 is not allowed: not a set of image kinds, expected 0 to 31\n"},
      {"-imgtyp", "-1", "-imgtyp -1 is not allowed: not a set of image kinds, expected 0 to 31\n"},
      {"-zoomf", "0",
       "-zoomf 0 is not allowed: not a magnification factor, expected 0.0625 to 16\n"},
      {"-zoomf", "0.062",
       "-zoomf 0.062 is not allowed: not a magnification factor, expected 0.0625 to 16\n"},
      {"-zoomf", "16.01",
       "-zoomf 16.01 is not allowed: not a magnification factor, expected 0.0625 to 16\n"},
      {"-zoomf", "-2",
       "-zoomf -2 is not allowed: not a magnification factor, expected 0.0625 to 16\n"},
      {"-zoomf", "1e-38",
       "-zoomf 1e-38 is not allowed: not a magnification factor, expected 0.0625 to 16\n"},
      {"-scale", "0", "-scale 0 is not allowed: it reads as 0, and every image would be 0\n"},
      {"-scale", "-1e-300",
       "-scale -1e-300 is not allowed: it reads as 0, and every image would be 0\n"},
      {"-foffset", "1e39",
       "-foffset 1e39 is not allowed: it reads as inf, which is not a finite number\n"},
  };
  for (const Case& c : cases) {
    Argv a({"tovan", c.option, c.word, "raw", "out"});
    const auto r = in_child([&] { parsearg(a.argv(), a.argc(), 1); });
    EXPECT_EQ(r.status, 1) << c.option << " " << c.word;
    // err is compared whole, so the refusal must be the only line the set pass writes to standard
    // error.
    EXPECT_EQ(r.err, c.message);
  }
  // The count pass takes any word as a value: the usage check comes first.
  Argv a({"tovan", "-reps", "-float", "raw", "out"});
  // The same words that the set pass refuses as a value only reach the usage check in the count
  // pass, because the count pass does not convert values.
  const auto r = in_child([&] { parsearg(a.argv(), a.argc(), 0); });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nUsage: tovan"), std::string::npos);
}

// instructions prints argv[0] exactly as given, path included, in the Usage line.
TEST_F(Options, UsageTextIsExact) {
  char prog[] = "/some/tovan";
  char* argv[] = {prog, nullptr};
  begin_capture();
  instructions(argv);
  const std::string want =
      "\nGeneral reconstruction for mirt spiral data with diffusion."
      "\nUsage: /some/tovan [options] raw_file out_file\n"
      "\nOptions: -sl1 n [1]        Start slice to reconstruct\n"
      "         -sl2 n [all]      End slice to reconstruct\n"
      "         -reps n [all]     Number of repetitions to reconstruct\n"
      "         -b0map n [header] 1=shim correction 0=no\n"
      "         -foffset n [0]    Freq_offset(Hz) [overwritten if b0map=1]\n"
      "         -navc n [0]       1=navigator correction 0=no\n"
      "         -imgtyp n [1]     Bit map: 1=mag, 2=phase, 4=real(I), 8=imag(Q)\n"
      "         -npix n [header]  Reconstruction size [power of 2]\n"
      "         -zoomf n [1]      Magnification factor\n"
      "         -maxwell n [1]    1=maxwell field correction 0=no\n"
      "         -print n [2]      2=all 1=header info 0=none\n"
      "         -noft [do FT]     Don't do FT (show K-space data)\n"
      "         -nocomb [RMS]     Don't combine multi coil data\n"
      "         -coil             Indicate which coils to reconstruct\n"
      "                           Syntax:  -coil first:last  OR  -coil coil1,coil2,coil3\n"
      "                           Example: -coil 1:8    OR -coil 1,2,5  \n"
      "         -float            Output data in float format\n"
      "         -scale n [spiral: 1. epi: 0.1]     Output data scale factor for imgtype:mag,real,imag\n"
      "         -noimgfiles n [0] 0=output image files, output BRIK 1=delete images files, output BRIK\n"
      "         -nopc [dopc]      Don't do EPI phase correction\n"
      "         -noshift [doshift] Don't do in-plane shift\n"
      "         -nofilter [dofilter] Don't do fermi filtering\n"
      "         -nav0 [no nav]    Crude K=0 point navigator for multishot 2D spiral\n"
      "         -saveraw [no raw] Save raw files\n"
      "This is source rev tovan 17.3\n";
  // The comparison is exact, so any change to the usage text must be made in want as well.
  EXPECT_EQ(end_capture(), want);
}

// Whole runs: a value word refused by its option ends the run with status 1
// before any file (no image, no volume command); words inside the ranges
// run.
TEST(OptionWords, RefusedBeforeAnyFile) {
  // A non-empty err makes the case a refusal, checked through run_refused. An empty err makes it a
  // full run that must end with status 0.
  struct Case {
    std::vector<std::string> opts;
    std::string err;  // empty: the run goes on
  };
  // read is the value as it prints after conversion, so "-Infinity" is shown as "-inf" and "1e400"
  // as "inf".
  const auto no = [](const std::string& o, const std::string& v, const std::string& read) {
    return o + " " + v + " is not allowed: it reads as " + read + ", which is not a finite number\n";
  };
  const std::string zoom = " is not allowed: not a magnification factor, expected 0.0625 to 16\n";
  // -zoomf 1e300 overflows the float to inf and gets the non-finite message. 1e-300 and 1e-38 stay
  // finite or zero and get the range message, as does 1e30, which is finite but above 16. -scale
  // 1e-300 reads as 0 and gets the zero message.
  const std::vector<Case> cases = {
      {{"-scale", "nan"}, no("-scale", "nan", "nan")},
      {{"-scale", "inf"}, no("-scale", "inf", "inf")},
      {{"-scale", "-Infinity"}, no("-scale", "-Infinity", "-inf")},
      {{"-scale", "1e400"}, no("-scale", "1e400", "inf")},
      {{"-scale", "1e39"}, no("-scale", "1e39", "inf")},
      {{"-foffset", "nan"}, no("-foffset", "nan", "nan")},
      {{"-foffset", "-inf"}, no("-foffset", "-inf", "-inf")},
      {{"-foffset", "-1e400"}, no("-foffset", "-1e400", "-inf")},
      {{"-zoomf", "nan"}, no("-zoomf", "nan", "nan")},
      {{"-zoomf", "inf"}, no("-zoomf", "inf", "inf")},
      {{"-zoomf", "1e-300"}, "-zoomf 1e-300" + zoom},
      {{"-zoomf", "1e300"}, no("-zoomf", "1e300", "inf")},  // as a float
      {{"-zoomf", "1e-38"}, "-zoomf 1e-38" + zoom},
      {{"-zoomf", "1e30"}, "-zoomf 1e30" + zoom},
      {{"-scale", "x"}, "-scale 'x' is not allowed: it is not a number\n"},
      {{"-scale", ""}, "-scale '' is not allowed: it is not a number\n"},
      {{"-scale", "0"}, "-scale 0 is not allowed: it reads as 0, and every image would be 0\n"},
      {{"-scale", "1e-300"},
       "-scale 1e-300 is not allowed: it reads as 0, and every image would be 0\n"},
      {{"-foffset", "abc"}, "-foffset 'abc' is not allowed: it is not a number\n"},
      {{"-npix", "1e40"}, "-npix '1e40' is not allowed: it is not a whole number\n"},
      {{"-scale", "2.5"}, ""},
      {{"-foffset", "-12.5e1"}, ""},
      {{"-zoomf", "2"}, ""},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder with a fresh spiral raw file, so no case sees another case's
    // output.
    StandinDir d;
    write_spiral_raw(d);
    if (!c.err.empty()) {
      const RunResult r = d.run_refused(c.opts);
      EXPECT_EQ(r.err, c.err) << c.opts[0] << " " << c.opts[1];
      continue;
    }
    std::vector<std::string> args = c.opts;
    args.insert(args.end(), {"raw", "out"});
    const RunResult r = d.run(args);
    EXPECT_EQ(r.status, 0) << c.opts[0] << " " << c.opts[1] << "\n" << r.err;
    // Exactly one volume command is recorded, which shows that a value inside its range lets the
    // run reach the end.
    EXPECT_EQ(d.to3d().size(), 1u) << c.opts[0] << " " << c.opts[1];
  }
}

// CoilList derives from Options only for the reset before and after each test.
class CoilList : public Options {};

// parsecoil turns coilstr into zero-based receivers in the order given and sets usencoil to their
// count. It also prints them. For example, "2:4" gives 1, 2, 3, and "3,1,2" keeps its order as 2,
// 0, 1.
TEST_F(CoilList, RangesAndListsGiveZeroBasedReceivers) {
  struct Case {
    std::string text;
    std::vector<int> list;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"2:4", {1, 2, 3}, "\n Coils:  1  2  3 \n"},
      {"1,2,5", {0, 1, 4}, "\n Coils:  0  1  4 \n"},
      {"3", {2}, "\n Coils:  2 \n"},
      {"8:8", {7}, "\n Coils:  7 \n"},
      {"1,8", {0, 7}, "\n Coils:  0  7 \n"},
      {"01,002", {0, 1}, "\n Coils:  0  1 \n"},  // leading zeros: the same numbers
      {"3,1,2", {2, 0, 1}, "\n Coils:  2  0  1 \n"},
  };
  for (const auto& c : cases) {
    // ncoil is the receiver count that the numbers are checked against; it is set to 8 before each
    // case.
    ncoil = 8;
    coilstr = c.text;
    begin_capture();
    parsecoil();
    EXPECT_EQ(end_capture(), c.printed) << c.text;
    EXPECT_EQ(coilarray, c.list) << c.text;
    EXPECT_EQ(usencoil, static_cast<int>(c.list.size()));
  }
}

// With 200 receivers, three-digit numbers are allowed. "150,12,7" gives 149, 11, 6, so each number
// is read whole before the comma, not digit by digit.
TEST_F(CoilList, LargeReceiverNumbersAdvanceByTheirDigits) {
  ncoil = 200;
  coilstr = "150,12,7";
  begin_capture();
  parsecoil();
  // The printed list is not checked here, only the receivers stored.
  end_capture();
  EXPECT_EQ(coilarray, (std::vector<int>{149, 11, 6}));
}

// A list is numbers in full separated by commas, or one range first:last in
// order; every other text stops the run before any file (status 1), naming
// the word and what is wrong with it on standard error.  Before that, a
// fixed line on standard output: for a range, first > 0, then last <= the
// receivers, then last >= first; for a list, each number > 0 and <= the
// receivers; for a text that does not begin with a number, the syntax.  A
// number beyond the int range is a receiver the file lacks, whatever it is
// modulo 2^32 or 2^64.
TEST(CoilListRuns, BadListsStopNamingTheWordAndItsFault) {
  // line is the fixed text expected on standard output before the refusal (empty where none is
  // printed). word and why make up the standard error message.
  struct Case {
    std::string text, line, word, why;  // word empty: an empty entry
  };
  const std::string range = "is not a range: a range is first:last, two receiver numbers in "
                            "decimal digits";
  const std::string number = "is not a receiver number: a number is decimal digits only";
  const std::string order =
      "is out of order: the first receiver of a range must not be above the last";
  // "receivers 1 to 8" matches the eight receivers of the raw file written below.
  const auto absent = [](const std::string& n) {
    return "names receiver " + n + ", which the raw file does not have: it has receivers 1 to 8";
  };
  const std::string first = "first coil number must be > 0\n";
  const std::string last = "last coil number must be <= 8\n";
  const std::string below = "last coil number must be >= first coil number\n";
  const std::string syntax = "Required syntax is of the form 1,2,3,4\n";
  const std::string above = "coil numbers must be > 0\n";
  const std::string beyond = "coil numbers must be <= 8 \n";
  // The range checks run in order and the first that fails picks the line. "0:9" fails first > 0
  // before last <= 8 is checked. "3:-1" passes the first two checks and fails last >= first.
  // Numbers beyond the int range print no fixed line but are still named as absent receivers.
  const std::vector<Case> cases = {
      // a range, its checks in their order
      {"0:2", first, "0:2", absent("0")},
      {"-1:3", first, "-1:3", absent("-1")},
      {"0:9", first, "0:9", absent("0")},
      {"2:9", last, "2:9", absent("9")},
      {"9:9", last, "9:9", absent("9")},
      {"4:1", below, "4:1", order},
      {"5:3", below, "5:3", order},
      {"9:3", below, "9:3", order},
      {"3:-1", below, "3:-1", order},
      {"-2147483648:3", first, "-2147483648:3", absent("-2147483648")},
      {"3:-2147483648", below, "3:-2147483648", order},
      // a list
      {"0", above, "0", absent("0")},
      {"1,0", above, "0", absent("0")},
      {"-2", above, "-2", absent("-2")},
      {"1,-2", above, "-2", absent("-2")},
      {"-2147483648", above, "-2147483648", absent("-2147483648")},
      {"1,-2147483648", above, "-2147483648", absent("-2147483648")},
      {"9", beyond, "9", absent("9")},
      {"1,2,9", beyond, "9", absent("9")},
      // no number where the text begins
      {"x", syntax, "x", number},
      {"x,1", syntax, "x", number},
      {":2", syntax, ":2", range},
      {"a:3", syntax, "a:3", range},
      {"", syntax, "", ""},
      {",1", syntax, "", ""},
      // other faults: the reason alone
      {"1,2x", "", "2x", number},
      {"1:2:3", "", "1:2:3", range},
      {"1:x", "", "1:x", range},
      {"1:", "", "1:", range},
      {"+1", "", "+1", number},
      {"1, 2", "", " 2", number},
      {"1,x", "", "x", number},
      {"1:2,3", "", "1:2", "is a range inside a list: a range stands alone"},
      {"1,1,1,1", "", "1", "repeats receiver 1, which the list names already"},
      {"2,02", "", "02", "repeats receiver 2, which the list names already"},
      {"1,2,3,4,5,6,7,8,1", "", "1", "repeats receiver 1, which the list names already"},
      {"1,,2", "", "", ""},
      {"1,", "", "", ""},
      // numbers beyond the int range; each would be a receiver of the file
      // (1, 2 or 3) modulo 2^32 or 2^64
      {"4294967297", "", "4294967297", absent("4294967297")},
      {"4294967298", "", "4294967298", absent("4294967298")},
      {"18446744073709551617", "", "18446744073709551617", absent("18446744073709551617")},
      {"2147483648", "", "2147483648", absent("2147483648")},
      {"-4294967295", "", "-4294967295", absent("-4294967295")},
      {"-2147483649", "", "-2147483649", absent("-2147483649")},
      {"-2147483649:3", "", "-2147483649:3", absent("-2147483649")},
      {"99999999999", "", "99999999999", absent("99999999999")},
      {"4294967297:2", "", "4294967297:2", absent("4294967297")},
      {"1:4294967298", "", "1:4294967298", absent("4294967298")},
      {"1:18446744073709551619", "", "1:18446744073709551619", absent("18446744073709551619")},
      {"2,4294967299", "", "4294967299", absent("4294967299")},
      {"18446744073709551618,3", "", "18446744073709551618", absent("18446744073709551618")},
  };
  StandinDir d;
  // The raw file is EPI data with 8 receivers, the count the refusal messages name.
  write_small_epi(d / "raw", 8, 1);
  // What the run prints before it reads the list.
  const std::string before = d.run_refused({"-coil", "1,1"}).out;
  // "1,1" is refused for a repeat with no fixed line, so its standard output is exactly what the
  // run prints before it reads the list. Each case must add only its own line to that.
  for (const auto& c : cases) {
    SCOPED_TRACE("-coil '" + c.text + "'");
    const RunResult r = d.run_refused({"-coil", c.text});
    EXPECT_EQ(r.out, before + c.line);
    // An entry that is empty (word and why both empty) gets the empty-entry text instead of a
    // quoted word and its fault.
    EXPECT_EQ(r.err, "The -coil list '" + c.text + "' was refused: " +
                         (c.word.empty() && c.why.empty()
                              ? "it has an empty entry (a list is receiver numbers separated by "
                                "commas)"
                              : "'" + c.word + "' " + c.why) +
                         "; the run stopped\n");
  }
}

// The spiral image size is any power of 2 from 2 to 256, whatever the
// header's image size (32 here): smaller ones hold the centre of the field,
// larger ones the field inside more pixels or a wider view.  Anything else
// is refused before any file.
TEST(ImageSizeOption, EveryPowerOfTwoFromTwoTo256) {
  // three_d chooses the spiral 3D or 2D raw file. An empty err means the run must make images of
  // the requested size.
  struct Case {
    bool three_d;
    const char* npix;
    std::string err;  // empty: the run makes images of that size
  };
  const auto size = [](const std::string& n) {
    return "Image size (-npix) " + n + " is not allowed: a power of 2 from 2 to 256\n";
  };
  // Every power of two from 2 to 256 is accepted for both kinds of file. 1, 0, negatives, 31, 48,
  // 512 and, in 3D, 96 are refused with the same message.
  const Case cases[] = {
      {false, "2", ""},          {false, "8", ""},          {false, "16", ""},
      {false, "32", ""},         {false, "128", ""},        {false, "256", ""},
      {false, "1", size("1")},   {false, "0", size("0")},   {false, "-32", size("-32")},
      {false, "31", size("31")}, {false, "48", size("48")}, {false, "512", size("512")},
      {true, "4", ""},           {true, "16", ""},          {true, "256", ""},
      {true, "96", size("96")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.three_d ? "spiral 3D" : "spiral 2D") + ", -npix " + c.npix);
    StandinDir d;
    RawFile f = c.three_d ? spiral3d(1) : spiral2d(1);
    // The samples are replaced by zeros, twice as many for the 3D file as for the 2D one.
    f.data().assign(std::size_t{4} * 400 * (c.three_d ? 8 : 4), 0);
    f.write(d / "raw");
    if (!c.err.empty()) {
      EXPECT_EQ(d.run_refused({"-npix", c.npix}).err, c.err);
      continue;
    }
    const RunResult r = d.run({"-npix", c.npix, "raw", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> to3d = d.to3d();
    ASSERT_EQ(to3d.size(), 1u);
    const std::string n = c.npix;
    // The volume command carries the size twice after ":0:0:". For example, -npix 8 must appear as
    // ":0:0:8:8:".
    EXPECT_NE(to3d[0].find(":0:0:" + n + ":" + n + ":"), std::string::npos) << to3d[0];
  }
}

}  // namespace
