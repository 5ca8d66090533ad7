/*
 * Checks which modules are accepted and what happens to those that are not. The first test calls
 * the record check directly with damaged copies of a valid record; the second gives the core files
 * that it cannot use and sees the guest run on without them; the last runs the guestrun program
 * with a module for a different game. The reasons are compared as text, so rewording a message
 * means changing it here too.
 */
#include <gmock/gmock.h>

#include "ScriptedModule.h"
#include "Support/BuildPaths.h"
#include "Support/GuestRun.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace Support;
using ModuleLoading = ScriptedModule;
using Record = StaticRecompModuleInfo;

TEST_F(ModuleLoading, EachKindOfInvalidRecordGetsItsReason)
{
  // One byte shared, at CODE + 8, is enough to count as overlap.
  static constexpr StaticRecompRange OVERLAPPING[] = {{CODE, CODE + 9}, {CODE + 8, CODE + 16}};
  static constexpr StaticRecompRange WITH_GAP[] = {CHUNKS[0], CHUNKS[2]};
  // The valid record covers three chunks of code, so this one range runs a chunk past its end.
  static constexpr StaticRecompRange TOO_LONG[] = {{CODE, CODE + 4 * CHUNK}};
  // Starts at the third and last chunk and is one byte longer than it.
  static constexpr StaticRecompRelSection OUTSIDE = {7, 1, CODE + 2 * CHUNK, CHUNK + 1};
  static constexpr StaticRecompRelModule REL = {7, 3, 2, 64, 64, 0, &OUTSIDE, 1};
  constexpr auto NOT_TILED = "chunk ranges do not exactly tile code ranges";

  // An empty reason means that the record is accepted, as for the same code given as three
  // adjoining ranges. A pointer and its count have to agree, so relocatable modules with a count
  // of 0 are refused as well. An entry at CODE + 3 * CHUNK fails because ends are exclusive. The
  // size 3536 is written out, so a change to the layout of CPUState that alters it has to be made
  // here too.
  const std::pair<void (*)(Record&), const char*> cases[] = {
      {[](Record&) {}, ""},
      {[](Record& r) { r.code_ranges = CHUNKS, r.code_range_count = 3; }, ""},
      {[](Record& r) { r.chunk_range_count += u64{1} << 32; }, ""},
      {[](Record& r) { r.abi_version = 2; }, "abi_version 2 != 3"},
      {[](Record& r) { r.cpu_abi_version = 5; }, "cpu_abi_version 5 != 4"},
      {[](Record& r) { r.cpu_state_size = 8; }, "cpu_state_size 8 != sizeof(CPUState) 3536"},
      {[](Record& r) { r.dispatch = nullptr; }, "no dispatch entry or empty code ranges"},
      {[](Record& r) { r.code_range_count = 0; }, "no dispatch entry or empty code ranges"},
      {[](Record& r) { r.game_id[0] = 0; }, "invalid game_id"},
      {[](Record& r) { std::ranges::fill(r.game_id, 'G'); }, "invalid game_id"},
      {[](Record& r) { r.code_ranges = OVERLAPPING, r.code_range_count = 2; },
       "malformed or overlapping code ranges"},
      {[](Record& r) { r.smc_range_count = 1; }, "malformed or overlapping SMC ranges"},
      {[](Record& r) { r.chunk_hashes = nullptr; },
       "no chunk ranges/hashes (required for the SMC guard)"},
      {[](Record& r) { r.chunk_ranges = WITH_GAP, r.chunk_range_count = 2; }, NOT_TILED},
      {[](Record& r) { r.chunk_ranges = TOO_LONG, r.chunk_range_count = 1; }, NOT_TILED},
      {[](Record& r) { r.code_ranges = CHUNKS, r.code_range_count = 2; }, NOT_TILED},
      {[](Record& r) { r.rel_modules = &REL; }, "malformed REL module metadata"},
      {[](Record& r) { r.rel_modules = &REL, r.rel_module_count = 1; },
       "malformed REL module metadata"},
      {[](Record& r) { r.entry = CODE + 3 * CHUNK; }, "entry point is not covered by the module"},
      {[](Record& r) { r.game_id[5] = 0; }, "module game_id 'GTST0' != running game 'GTST01'"},
  };
  for (const auto& [damage, reason] : cases)
  {
    // A fresh copy for each case, so that one damage does not carry over into the next.
    Record damaged = record;
    damage(damaged);
    EXPECT_EQ(CheckModuleRecord(&damaged, "GTST01"), reason);
  }
}

TEST_F(ModuleLoading, TheCoreRunsWithoutAModuleThatItCannotUse)
{
  const ScratchFolder folder;
  const std::string exportless = GetModuleFor("static", "exportless.dol");
  // Three stages of failure: no file, a file that is no library, and a library that loads but
  // lacks the export.
  const std::pair<std::string, std::string> cases[] = {
      {folder.Path("missing"), "failed to open explicit module"},
      {folder.Write("text.dll", "no library"), "failed to open explicit module"},
      {exportless, "rejecting module '" + exportless +
                       "': missing or null staticrecomp_get_module. Interpreter-only."},
  };
  for (const auto& [path, message] : cases)
  {
    // Has to exist before the machine, which loads the module while it is being built.
    const LogCapture log(Common::Log::LogType::PowerPC);
    machine.emplace(Machine::Options{
        .core = "static", .module_source = {StaticRecompModuleSource::Kind::Path, path}});
    EXPECT_TRUE(log.Contains(message)) << path;
    EXPECT_FALSE(g_static_recomp_core->HasModule());

    // A small program that sets r3 to 7 and then loops. With no module present, the 7 can only
    // come from the interpreter.
    machine->LoadCode(CODE, {OpImmediate(OpId::addi, 3, 0, 7), Branch(0)});
    machine->RunTicks(100);
    EXPECT_EQ(State().gpr[3], 7u);
    Stop();
  }
}

TEST_F(ModuleLoading, GuestrunRefusesTheModuleOfAnotherGame)
{
  const ProcessResult result =
      RunGuest("hello.iso", "static", {"--module", GetModuleFor("static", "patching.dol")});
  // Here the mismatch ends the program with an error, where the core by itself would carry on
  // without the module.
  EXPECT_NE(result.exit_code, 0);
  EXPECT_THAT(result.errors, testing::HasSubstr("is that of another game"));
}
}  // namespace
