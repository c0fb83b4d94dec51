// The field maps of -b0map as files: the maps named B0 go to the current
// folder under the same names for every run, so an entry found at one of
// those names may be another run's map or anything else.  The run refuses
// every such entry before it writes anything, and never replaces one that
// appears during the run; the maps named after the output base name are
// checked as images are.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "datatypes.h"
#include "imagekinds.h"
#include "run_files_util.h"
#include "write_image.h"

namespace recontest {
namespace {

// A spiral 2D file of `slices` slices, `echoes` echoes, `coils` receivers
// and two repetitions (the field map reads both) with a field-map time, and
// samples that are not 0.
RawFile field_map_raw(int slices, int echoes = 1, int coils = 1) {
  spiral::Geom2d g;
  g.npix = 32;
  g.nsamp = 400;
  g.nl = 4;
  g.reps = 2;
  g.nslc = slices;
  g.necho = echoes;
  g.ncoil = coils;
  RawFile f = spiral::spiral2d_header(kHeaderSize, g);
  f.f32(rdb::kMapdt, 1000.0f);
  std::vector<unsigned char>& d = f.data();
  d.assign(static_cast<std::size_t>(g.data_bytes()), 0);
  for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
    const int v = (i / 2) % 2 == 0 ? 20000 + static_cast<int>(i * 7919 % 6001) - 3000
                                   : static_cast<int>(i * 104729 % 6001) - 3000;
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    d[i] = static_cast<unsigned char>(s & 0xff);
    d[i + 1] = static_cast<unsigned char>(s >> 8);
  }
  return f;
}

// What an entry is, taken without following a link: its inode and what it
// holds (a file's data, a link's target, a folder's entries).
std::string entry_state(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return "missing";
  std::string s = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " ";
  if (S_ISLNK(st.st_mode)) return s + "-> " + fs::read_symlink(path).string();
  if (S_ISDIR(st.st_mode)) return s + "folder of " + std::to_string(names_in(path).size());
  return s + slurp(path);
}

// The kinds of entry that a map's name may hold, each made at `path` in the
// folder `dir` (a link's target beside it).
struct EntryKind {
  const char* what;
  void (*make)(const std::string& dir, const std::string& path);
};
const EntryKind kEntryKinds[] = {
    {"a plain file", [](const std::string&, const std::string& p) { spit(p, "another study"); }},
    {"a link to a file",
     [](const std::string& dir, const std::string& p) {
       spit(dir + "/target", "target data");
       fs::create_symlink("target", p);
     }},
    {"a link to nothing",
     [](const std::string&, const std::string& p) { fs::create_symlink("missing", p); }},
    {"a folder", [](const std::string&, const std::string& p) { fs::create_directory(p); }},
};

std::map<std::string, std::string> states_of(const StandinDir& d) {
  std::map<std::string, std::string> out;
  for (const std::string& e : d.entries()) out[e] = entry_state(d / e);
  return out;
}

// Any entry at the name of a map named B0 (in the current folder, whatever
// the output folder) refuses the run before it writes anything: status 1,
// the entry named with the way out, the entry and everything else as they
// were, no volume command.
TEST(FieldMapFiles, AnEntryAtAMapNameRefusesTheRun) {
  struct Mode {
    std::vector<std::string> options;
  };
  const Mode modes[] = {{{"-b0map", "1"}}, {{"-b0map", "3"}}, {{"-b0map", "-1"}}};
  for (const Mode& m : modes)
    for (const char* name : {"B0.01.0001", "B0.01.0002"})
      for (const EntryKind& k : kEntryKinds)
        for (const char* output : {"out", "o/out"}) {
          SCOPED_TRACE(m.options[1] + ", " + k.what + " at " + name + ", output " + output);
          StandinDir d;
          field_map_raw(2).write(d / "raw");
          fs::create_directory(d / "o");
          k.make(d.path(), d / name);
          const std::map<std::string, std::string> before = states_of(d);
          std::vector<std::string> args = m.options;
          args.insert(args.end(), {"raw", output});
          const RunResult r = d.run(args);
          EXPECT_EQ(r.status, 1);
          EXPECT_NE(r.err.find(std::string("\n  ") + name + "\n"), std::string::npos) << r.err;
          EXPECT_NE(r.err.find("Remove the earlier maps to run again.\n"), std::string::npos)
              << r.err;
          EXPECT_EQ(states_of(d), before);
          EXPECT_TRUE(d.entries("o").empty());
          EXPECT_TRUE(d.to3d().empty());
        }

  // The raw file itself at a map's name is named as the raw file, which is
  // no earlier map to remove.
  for (const Mode& m : modes)
    for (const char* name : {"B0.01.0001", "B0.01.0002"}) {
      SCOPED_TRACE(m.options[1] + ", the raw file at " + name);
      StandinDir d;
      field_map_raw(2).write(d / name);
      const std::map<std::string, std::string> before = states_of(d);
      std::vector<std::string> args = m.options;
      args.insert(args.end(), {name, "out"});
      const RunResult r = d.run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string("The output file ") + name + " would overwrite the raw file " +
                           name + "\n");
      EXPECT_EQ(states_of(d), before);
      EXPECT_TRUE(d.to3d().empty());
    }
}

// Two runs from one folder into two output folders: the first writes the
// maps, the second is refused before it writes anything and leaves the
// first's maps as they were; once they are removed it runs.
TEST(FieldMapFiles, ASecondRunFromTheSameFolderLeavesTheFirstRunsMaps) {
  StandinDir d;
  field_map_raw(2).write(d / "raw");
  fs::create_directory(d / "a");
  fs::create_directory(d / "b");
  const RunResult first = d.run({"-b0map", "1", "raw", "a/out"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string maps[] = {"B0.01.0001", "B0.01.0002"};
  std::map<std::string, std::string> kept, data;
  for (const std::string& m : maps) {
    ASSERT_EQ(fs::file_size(d / m), 32u * 32u * 2u) << m;
    kept[m] = entry_state(d / m);
    data[m] = slurp(d / m);
  }
  const std::size_t volumes = d.to3d().size();

  const RunResult second = d.run({"-b0map", "1", "raw", "b/out"});
  EXPECT_EQ(second.status, 1);
  for (const std::string& m : maps)
    EXPECT_NE(second.err.find("\n  " + m + "\n"), std::string::npos) << second.err;
  for (const std::string& m : maps) EXPECT_EQ(entry_state(d / m), kept[m]) << m;
  EXPECT_TRUE(d.entries("b").empty());
  EXPECT_EQ(d.to3d().size(), volumes);

  for (const std::string& m : maps) fs::remove(d / m);
  const RunResult again = d.run({"-b0map", "1", "raw", "b/out"});
  ASSERT_EQ(again.status, 0) << again.err;
  for (const std::string& m : maps) EXPECT_EQ(slurp(d / m), data[m]) << m;
}

// An output name whose volume's file pattern would take in a field map (the
// maps named B0 when the volumes are built in the current folder) is refused
// before anything is written, naming the map and the pattern: the volume
// would hold the maps as images.  So is B0, whose images would be written to
// the maps' own files: the name is what is wrong.  Names whose patterns take
// in no map run.
TEST(FieldMapFiles, AnOutputNameWhoseVolumeTakesInAMapIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // options, raw file, output name
    int echoes, coils;
    const char* map;      // the map taken in; null: the run goes
    const char* pattern;  // the volume's pattern that takes it in
  };
  const Case cases[] = {
      {"-b0map 1, output named as the maps' stem", {"-b0map", "1", "raw", "B0.01"}, 1, 1,
       "B0.01.0001", "B0.01.*"},
      {"-b0map -1", {"-b0map", "-1", "raw", "B0.01"}, 1, 1, "B0.01.0001", "B0.01.*"},
      {"the current folder given as a folder part", {"-b0map", "1", "raw", "./B0.01"}, 1, 1,
       "B0.01.0001", "./B0.01.*"},
      {"receivers combined", {"-b0map", "1", "raw", "B0.01"}, 1, 2, "B0.01.0001", "B0.01.*"},
      // The images of base B0 from slice 1 would be written to the maps'
      // very files (B0.01.0001 is the first of each): it is the map that
      // makes the name wrong, so the message names it.
      {"output B0", {"-b0map", "1", "raw", "B0"}, 1, 1, "B0.01.0001", "B0.*"},
      {"output B0, one slice", {"-b0map", "1", "-sl1", "1", "-sl2", "1", "raw", "B0"}, 1, 1,
       "B0.01.0001", "B0.*"},
      {"output B0, receivers apart on one receiver", {"-b0map", "1", "-nocomb", "raw", "B0"}, 1,
       1, "B0.01.0001", "B0.*"},
      {"output B0, two echoes", {"-b0map", "1", "raw", "B0"}, 2, 1, "B0.e01.01.0001",
       "B0.e01.*"},
      {"output B0, magnitude and real part both plain",
       {"-b0map", "1", "-imgtyp", "21", "raw", "B0"}, 1, 1, "B0.01.0001", "B0.*"},
      // From slice 2 on the images of base B0 (B0.02.*) share no name with
      // the maps (B0.01.0002), but their pattern takes them in.
      {"output B0 from slice 2", {"-b0map", "1", "-sl1", "2", "raw", "B0"}, 1, 1, "B0.01.0002",
       "B0.*"},
      {"output B0 from slice 2, two echoes", {"-b0map", "1", "-sl1", "2", "raw", "B0"}, 2, 1,
       "B0.e01.01.0002", "B0.e01.*"},
      {"the volume in another folder", {"-b0map", "1", "raw", "o/B0.01"}, 1, 1, nullptr, nullptr},
      {"output B0 in another folder", {"-b0map", "1", "raw", "o/B0"}, 1, 1, nullptr, nullptr},
      {"a name that no map begins with", {"-b0map", "1", "raw", "B0.0"}, 1, 1, nullptr, nullptr},
      {"receivers apart (B0.01.c01.*)", {"-b0map", "1", "-nocomb", "raw", "B0.01"}, 1, 2,
       nullptr, nullptr},
      {"output B0 with receivers apart (B0.c01*)", {"-b0map", "1", "-nocomb", "raw", "B0"}, 1, 2,
       nullptr, nullptr},
      {"-b0map 3 builds no volume", {"-b0map", "3", "raw", "B0.01"}, 1, 1, nullptr, nullptr},
      {"-b0map 2 builds no volume", {"-b0map", "2", "raw", "B0"}, 1, 1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinDir d;
    field_map_raw(2, c.echoes, c.coils).write(d / "raw");
    fs::create_directory(d / "o");
    const RunResult r = d.run(c.args);
    if (c.map == nullptr) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The output base name '" + c.args.back() + "' would have the volume's file "
                         "pattern " + c.pattern + " take in " + c.map + ", a field map that this "
                         "run writes in the same folder: the volume would hold the maps as "
                         "images. Another output base name or folder avoids it.\n");
    EXPECT_EQ(d.entries(), (std::set<std::string>{"raw", "o"}));
    EXPECT_TRUE(d.entries("o").empty());
    EXPECT_TRUE(d.to3d().empty());
  }

  // The name is refused first also where an earlier run left its maps: they
  // are not the way out, so the message does not send the user to remove
  // them.
  for (const char* output : {"B0", "./B0"}) {
    SCOPED_TRACE(std::string("earlier maps, output ") + output);
    StandinDir d;
    field_map_raw(2).write(d / "raw");
    fs::create_directory(d / "o");
    ASSERT_EQ(d.run({"-b0map", "1", "raw", "o/out"}).status, 0);
    const std::map<std::string, std::string> before = states_of(d);
    const RunResult r = d.run({"-b0map", "1", "raw", output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The output base name '" + std::string(output) + "' would have the volume's "
                         "file pattern " + (output[0] == '.' ? "./" : "") + "B0.* take in "
                         "B0.01.0001, a field map that this run writes in the same folder: the "
                         "volume would hold the maps as images. Another output base name or "
                         "folder avoids it.\n");
    EXPECT_EQ(states_of(d), before);
  }
}

// The maps of -b0map 2 are named after the output base name, in the output
// folder, and are checked as images are: a link or folder at a map's name
// refuses the run (naming it, the entry as it was), a file named after the
// base that the run does not write refuses it, and the run's own earlier map
// at the name (a rerun) is replaced.
TEST(FieldMapFiles, MapsNamedAfterTheOutputAreCheckedAsImages) {
  const std::string map = "out.B0.01.0001";
  for (const EntryKind& k : kEntryKinds) {
    SCOPED_TRACE(k.what);
    StandinDir d;
    field_map_raw(1).write(d / "raw");
    k.make(d.path(), d / map);
    const std::map<std::string, std::string> before = states_of(d);
    const RunResult r = d.run({"-b0map", "2", "raw", "out"});
    if (std::string(k.what) == "a plain file") {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(fs::file_size(d / map), 32u * 32u * 2u);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(map), std::string::npos) << r.err;
    EXPECT_EQ(states_of(d), before);
  }

  StandinDir d;
  field_map_raw(1).write(d / "raw");
  spit(d / "out.B0.01.0009", "another slice");
  const std::map<std::string, std::string> before = states_of(d);
  const RunResult r = d.run({"-b0map", "2", "raw", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out.B0.01.0009"), std::string::npos) << r.err;
  EXPECT_EQ(states_of(d), before);
}

// An entry that appears at a map's name between the run's checks and the
// map's placement is never replaced: the run ends with status 1 naming it,
// the entry stays and the map goes.
TEST(FieldMapFiles, AnEntryThatAppearsAtAMapNameIsNotReplaced) {
  for (const FileSystem& f : kFileSystems) {
    SCOPED_TRACE(f.what);
    TempDir d;
    spit(d / "raw", "raw data");
    const ChildResult r = in_child([&] {
      output_renameat2 = f.rename;
      if (chdir(d.path().c_str()) != 0) std::_Exit(9);
      reset_run_parameters();
      recotype = static_cast<int>(DataType::spiral_2d);
      bmapflag = 1;
      outfile = "o";
      ncoil = usencoil = 1;
      coilarray = {0};
      necho = 1;
      isl1 = 0;
      isl2 = 1;
      nf2do = 1;
      npix = 4;
      imgtyp = 1;
      make_plan();
      begin_outputs();
      begin_reconstruction();
      open_raw_in_process("raw");
      seam_shell = "echo other > \"$1\"";
      set_output_rename_hook(rename_seam);
      write_image("B0", 0, 1, 1, 1, kCombinedImage, ImageRole::field_map);
      std::_Exit(0);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\n  B0.01.0001\n"), std::string::npos) << r.err;
    const std::map<std::string, std::string> after = contents_of(d.path());
    EXPECT_EQ(after, (std::map<std::string, std::string>{{"raw", "raw data"},
                                                          {"B0.01.0001", "other\n"}}));
  }
}

}  // namespace
}  // namespace recontest
