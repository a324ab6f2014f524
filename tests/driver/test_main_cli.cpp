// The game program's command line from outside: every option with good and
// bad operands, the order of the combination checks and the modes refused as
// not built, each with its exact standard error and exit status. No display:
// a run whose command line is accepted goes on to the world, which these runs
// do not have (the world's own exits are checked on their own).
#include <gtest/gtest.h>

#include "fx_chunk.h"
#include "fx_registry.h"
#include "main_exec.h"

namespace {

// Marks a case whose command line is accepted (after the lines it printed):
// the start-up then sets the collision source (its line comes first on
// standard output) and stops at the world, status 1.
const char* const k_accepted = "(accepted)";
// The AI drive audit's route, looked for in the working folder.
const char* const k_no_route =
    "AI route rejected: missing, invalid, closed or discontinuous XY chain: ./TRACKS/ROUTESL4RA/Paths4602.bin\n";

// One row of a table: the arguments after the program name, then what the run must leave behind.
// The tables fill it by position, so a field added or moved here changes the meaning of the braces
// in every table.
struct cli_case {
    std::vector<std::string> args;
    // Compared in full for a refused command line. If it ends in k_accepted, only the part before
    // the mark counts, and only as the beginning of the real text, because the world's own
    // complaint follows it.
    std::string err;  // the whole standard error
    // Read only for refused rows. Accepted rows are held to 1 inside expect_cases, so the 1
    // written in them is for the reader. Most refusals give 2, but a bad --collision-source gives
    // 1.
    int status;
};

// Starts the real program as a child process, so each call begins with fresh state. Arguments stay
// separate strings, which lets a table pass an empty operand such as {"--path", ""} as an argument
// of its own.
exec_child run_cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TARVEX_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    // SDL is pinned to its x11 driver while the two display variables are named apart from the
    // settings. A run that gets as far as SDL therefore ends in "SDL: x11 not available", which
    // WorldLoadStopsBeforeSdl relies on, and opens no window on a developer's desktop.
    return exec_run(argv, {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"}, {"DISPLAY", "WAYLAND_DISPLAY"});
}

// Labels a failed row. The brackets keep an empty operand visible: {"--path", ""} prints as
// "[--path] [] ". The row without arguments gives an empty label.
std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += "[" + a + "] ";
    return s;
}

// Runs the rows one after another, each in its own process. All checks are EXPECT, so a wrong row
// is reported with its arguments and the rows after it still run.
void expect_cases(const std::vector<cli_case>& cases) {
    for (const cli_case& c : cases) {
        exec_child r = run_cli(c.args);
        const std::string mark = k_accepted;
        // A test for "ends with the mark". The size check must come first: the sizes are unsigned,
        // so for a text shorter than the ten characters of the mark the subtraction would wrap and
        // compare would throw. A row that is only the mark leaves an empty beginning, which
        // matches any standard error; the 'bogus' pass row leaves its whole warning line to be
        // matched.
        if (c.err.size() >= mark.size() && c.err.compare(c.err.size() - mark.size(), mark.size(), mark) == 0) {
            // Lines the command line printed come first.
            EXPECT_EQ(r.err.rfind(c.err.substr(0, c.err.size() - mark.size()), 0), 0u) << joined(c.args) << r.err;
            // rfind with position 0 can match only at the very start, so it gives 0 for "begins
            // with" and npos otherwise. This line is what proves acceptance: a refused
            // --collision-source also ends with status 1, but it prints nothing on standard
            // output.
            EXPECT_EQ(r.out.rfind("world collisions: ", 0), 0u) << joined(c.args) << r.out << r.err;
            EXPECT_EQ(r.status, 1) << joined(c.args);
            // The exact comparisons below would fail here, since the world's message is on
            // standard error and is not part of the row.
            continue;
        }
        EXPECT_EQ(r.err, c.err) << joined(c.args);
        EXPECT_EQ(r.status, c.status) << joined(c.args);
        // A refusal must come before the collision source is announced. If start-up printed that
        // line ahead of the scan or the combination checks, every refused row would fail here.
        EXPECT_EQ(r.out, "") << joined(c.args);
    }
}

const std::string k_hud = " (player HUD)";

// Shows how strictly operands are read. Numbers must be finite and used up to the last character,
// so "90x", "inf" and "" are refused. A leading single dash is a sign ("-90.5", "-12.5,40"), while
// an operand beginning with two dashes, such as "--x", counts as missing.
TEST(CommandLine, ScenarioOptions) {
    // One text serves every bad form. The rows sit on the limits: 64x64 and 7680x4320 pass, 63x64
    // and 64x4321 miss by one. A capital X, a leading zero, a sign or a trailing "x" is refused
    // even where the numbers would fit.
    const char* res = "--resolution requires WIDTHxHEIGHT (64..7680 x 64..4320)\n";
    expect_cases({
        {{}, k_accepted, 1},
        {{"--path"}, "--path requires a data directory\n", 2},
        {{"--path", ""}, "--path requires a data directory\n", 2},
        {{"--path", "--car"}, "--path requires a data directory\n", 2},
        {{"--path", "/nonexistent/data"}, k_accepted, 1},
        {{"--car", "RX8"}, k_accepted, 1},
        {{"--car", "--path"}, k_accepted, 1},
        {{"--car"}, k_accepted, 1},
        {{"--track", "STREAMXY"}, k_accepted, 1},
        {{"--event", "4602"}, k_accepted, 1},
        {{"--laps", "3"}, k_accepted, 1},
        {{"--circuit", "ROUTESL4RA/x.bin"}, k_accepted, 1},
        {{"--world2"}, k_accepted, 1},
        {{"--spawn"}, "missing operand for --spawn (expected start or X,Y)\n", 2},
        {{"--spawn", "--heading", "3"}, "missing operand for --spawn (expected start or X,Y)\n", 2},
        {{"--spawn", "start"}, k_accepted, 1},
        {{"--spawn", "-12.5,40"}, k_accepted, 1},
        {{"--spawn", "12"}, "invalid --spawn '12' (expected start or X,Y)\n", 2},
        {{"--spawn", "1,2,3"}, "invalid --spawn '1,2,3' (expected start or X,Y)\n", 2},
        {{"--spawn", "1,nan"}, "invalid --spawn '1,nan' (expected start or X,Y)\n", 2},
        {{"--heading"}, "missing operand for --heading (expected degrees)\n", 2},
        {{"--heading", "--x"}, "missing operand for --heading (expected degrees)\n", 2},
        {{"--heading", "-90.5"}, k_accepted, 1},
        {{"--heading", "90x"}, "invalid --heading '90x'\n", 2},
        {{"--heading", "inf"}, "invalid --heading 'inf'\n", 2},
        {{"--heading", ""}, "invalid --heading ''\n", 2},
        {{"--frames", "12"}, k_accepted, 1},
        {{"--resolution", "64x64"}, k_accepted, 1},
        {{"--resolution", "7680x4320"}, k_accepted, 1},
        {{"--resolution"}, res, 2},
        {{"--resolution", "63x64"}, res, 2},
        {{"--resolution", "64x4321"}, res, 2},
        {{"--resolution", "1920x1080x"}, res, 2},
        {{"--resolution", "1920X1080"}, res, 2},
        {{"--resolution", "01920x1080"}, res, 2},
        {{"--resolution", "-640x480"}, res, 2},
        {{"--vinyl", "FLAMES"}, k_accepted, 1},
        {{"--drivetrain"}, k_accepted, 1},
        {{"--traffic", "40"}, k_accepted, 1},
        {{"--devui"}, k_accepted, 1},
    });
}

// Choice words are matched by case here: "Medium" and "Wide" are refused. A bare --sky is accepted
// while a bare --beam is not, so a missing operand has to be tried for each option separately.
TEST(CommandLine, DisplayAndCameraOptions) {
    // Shared by --rain and --wetness and naming neither, so a change of wording touches both. Both
    // ends belong to the range: "1" passes and "1.01" fails. "-0" passes because negative zero
    // equals zero, whereas "nan" lies in no range and is refused.
    const char* weather = "weather option expects 0..1\n";
    // The limits are inclusive and tested apart: "1,0.2" and "400,300" pass, "0.5,2" fails on
    // distance and "9,300.5" on height. "9" fails because the height is absent.
    const char* chase = "--chase expects DISTANCE,HEIGHT in metres (1..400, 0.2..300), e.g. --chase 9,2.6\n";
    expect_cases({
        {{"--rendermode", "3"}, k_accepted, 1},
        {{"--texture-detail", "4"}, k_accepted, 1},
        {{"--vehicle-quality", "high"}, k_accepted, 1},
        {{"--vehicle-quality", "ultra"}, "--vehicle-quality expects low, medium or high\n", 2},
        {{"--vehicle-quality"}, "--vehicle-quality expects low, medium or high\n", 2},
        {{"--no-paint-shine"}, k_accepted, 1},
        {{"--road-reflections"}, k_accepted, 1},
        {{"--no-road-reflections"}, k_accepted, 1},
        {{"--weather-quality", "low"}, k_accepted, 1},
        {{"--weather-quality", "Medium"}, "--weather-quality expects low, medium or high\n", 2},
        {{"--weather-quality"}, "--weather-quality expects low, medium or high\n", 2},
        {{"--rain", "1"}, k_accepted, 1},
        {{"--rain", "-0"}, k_accepted, 1},
        {{"--rain", "1.01"}, weather, 2},
        {{"--rain", "-0.1"}, weather, 2},
        {{"--rain", "0.5x"}, weather, 2},
        {{"--rain", "nan"}, weather, 2},
        {{"--rain"}, weather, 2},
        {{"--wetness", "0.25"}, k_accepted, 1},
        {{"--wetness", "2"}, weather, 2},
        {{"--wetness"}, weather, 2},
        {{"--daylight"}, k_accepted, 1},
        {{"--sky", "sunset"}, k_accepted, 1},
        {{"--sky", "noon"}, "unknown --sky 'noon' -- expected sunrise, sunset, or night\n", 2},
        {{"--sky"}, k_accepted, 1},
        {{"--beam", "off"}, k_accepted, 1},
        {{"--beam", "dim"}, "--beam expects low, high or off\n", 2},
        {{"--beam"}, "--beam expects low, high or off\n", 2},
        {{"--world-cull-off"}, k_accepted, 1},
        {{"--tier", "full"}, k_accepted, 1},
        {{"--tier", "max"},
         "unknown --tier 'max' -- expected one of:\n"
         "  baseline   fixed 700 m world range, no vistas\n"
         "  ordinary   fog-derived world range (default)\n"
         "  full       ordinary + backdrop vistas [EXPERIMENTAL: known opaque-sheet artifacts]\n",
         2},
        {{"--tex-overrides", "/tmp/none"}, k_accepted, 1},
        {{"--no-tex-overrides"}, k_accepted, 1},
        {{"--tex-override-budget", "512"}, k_accepted, 1},
        {{"--camera", "4"}, k_accepted, 1},
        {{"--camera", "5"}, "--camera expects 0..4\n", 2},
        {{"--camera", "-1"}, "--camera expects 0..4\n", 2},
        {{"--look-back"}, k_accepted, 1},
        {{"--projection", "original"}, k_accepted, 1},
        {{"--projection", "Wide"}, "--projection expects original or wide\n", 2},
        {{"--chase", "1,0.2"}, k_accepted, 1},
        {{"--chase", "400,300"}, k_accepted, 1},
        {{"--chase", "0.5,2"}, chase, 2},
        {{"--chase", "9"}, chase, 2},
        {{"--chase", "9,300.5"}, chase, 2},
    });
}

// An accepted row says only that the option did not stop the command line, not what it does to the
// picture. "4X3" is accepted although the message names just wide and 4:3, and --hud-dest takes a
// negative coordinate.
TEST(CommandLine, HudOptions) {
    expect_cases({
        {{"--hud"}, k_accepted, 1},
        {{"--hud-skin", "11"}, k_accepted, 1},
        {{"--hud-mph"}, k_accepted, 1},
        {{"--hud-inferred-redline"}, k_accepted, 1},
        {{"--hud-shift-indicator"}, k_accepted, 1},
        {{"--hud-no-shift-indicator"}, k_accepted, 1},
        {{"--hud-no-shift-flash"}, k_accepted, 1},
        {{"--hud-nos-level"}, k_accepted, 1},
        {{"--hud-nos-glow"}, k_accepted, 1},
        {{"--hud-fit", "4X3"}, k_accepted, 1},
        {{"--hud-fit", "16:9"}, "--hud-fit expects wide or 4:3\n", 2},
        {{"--hud-glyph-half-texel-inset"}, k_accepted, 1},
        {{"--hud-preview"}, k_accepted, 1},
        {{"--hud-fitted", "NOS_TURBO"}, k_accepted, 1},
        {{"--hud-dest", "120.5,-40"}, k_accepted, 1},
        {{"--hud-dest", "120"}, "--hud-dest expects X,Y\n", 2},
    });
}

// Options that need a partner are tried without it, with it, and with it on either side. "--shot
// s.png --pause-reference" and "--pause-shot --shot s.png" both pass, which holds only while
// partners are looked for after the whole scan.
TEST(CommandLine, WorldAndDiagnosticOptions) {
    // Given for a phase outside the range (70000) and for --pause-events or --pause-off without
    // --pause-shot. A phase inside the range, such as 500, passes on its own.
    const char* pause = "pause capture requires --pause-shot and a finite UI phase in [0,60000] ms\n";
    // A path that is empty or begins with even one dash is refused, so "-t.csv" fails here
    // although --heading accepts "-90.5".
    const char* trace = "--drivetrain-trace requires a CSV file path\n";
    // The text for a missing prefix, or one beginning with a dash. Once a prefix is there, the
    // combination check answers with a longer text, and after that comes the route file: "p
    // --event 4602" gets through both and ends at k_no_route with status 2 instead of reaching the
    // world.
    const char* ai = "--ai-drive-audit requires an output prefix\n";
    // The --resident-audit rows follow its reading order: too few operands, then the radius ("0"),
    // then a coordinate ("2y"). In the 'bogus' row the mark is wrapped in std::string because a
    // literal and a char pointer cannot be joined with +.
    expect_cases({
        {{"--collision-source", "legacy"}, k_accepted, 1},
        {{"--collision-source", "bun"}, k_accepted, 1},
        {{"--collision-source", "mesh"}, "--collision-source requires legacy or bun\n", 1},
        {{"--collision-source"}, "--collision-source requires legacy or bun\n", 1},
        {{"--collision-walls"}, k_accepted, 1},
        {{"--resident-sync"}, k_accepted, 1},
        {{"--resident-realtime"}, "--resident-realtime requires --resident-drive-audit or --ai-drive-audit\n", 2},
        {{"--traffic-cull-off"}, k_accepted, 1},
        {{"--perf-csv", "p.csv"}, k_accepted, 1},
        {{"--perf-still"}, k_accepted, 1},
        {{"--perf-orbit", "0.01"}, k_accepted, 1},
        {{"--drivetrain-trace", "t.csv"}, k_accepted, 1},
        {{"--drivetrain-trace", ""}, trace, 2},
        {{"--drivetrain-trace", "-t.csv"}, trace, 2},
        {{"--drivetrain-trace"}, trace, 2},
        {{"--shot", "s.png"}, k_accepted, 1},
        {{"--shot"}, k_accepted, 1},  // an option without its operand is a data folder
        {{"--shot-static", "s.png"}, k_accepted, 1},
        {{"--shot-static-pass", "opaque:3-9", "s.png"}, k_accepted, 1},
        {{"--shot-static-pass", "opaque:5", "s.png"}, k_accepted, 1},
        {{"--shot-static-pass", "bogus", "s.png"},
         "shot-static-pass: unknown pass 'bogus', using full\n" + std::string(k_accepted), 1},
        {{"--shot-empty"}, "--shot-empty requires --shot\n", 2},
        {{"--shot-empty", "--shot", "s.png"}, k_accepted, 1},
        {{"--shot-empty", "--shot-static", "s.png"}, k_accepted, 1},
        {{"--shot-yaw", "30"}, k_accepted, 1},
        {{"--shot-pitch", "-10"}, k_accepted, 1},
        {{"--cam-at", "10", "20"}, k_accepted, 1},
        {{"--pause-shot"}, "--pause-shot requires --shot\n", 2},
        {{"--pause-reference"}, "--pause-shot requires --shot\n", 2},
        {{"--pause-shot", "--shot", "s.png"}, k_accepted, 1},
        {{"--shot", "s.png", "--pause-reference"}, k_accepted, 1},
        {{"--pause-shot", "--shot", "s.png", "--pause-events", "e.txt", "--pause-off", "o.png"}, k_accepted, 1},
        {{"--pause-ui-ms", "500"}, k_accepted, 1},
        {{"--pause-ui-ms", "70000"}, pause, 2},
        {{"--pause-events", "e.txt"}, pause, 2},
        {{"--pause-off", "off.png"}, pause, 2},
        {{"--pose-shot", "p"}, k_accepted, 1},
        {{"--city-pose"}, k_accepted, 1},
        {{"--struct-pose"}, k_accepted, 1},
        {{"--repair-pose"}, k_accepted, 1},
        {{"--pose-seed", "1", "2"}, k_accepted, 1},
        {{"--mark-repaired"}, k_accepted, 1},
        {{"--pose-frac", "0.5"}, k_accepted, 1},
        {{"--local-scene-audit"}, k_accepted, 1},
        {{"--local-scene-objects"}, k_accepted, 1},
        {{"--drive-audit", "d"}, k_accepted, 1},
        {{"--race-audit", "r"}, k_accepted, 1},
        {{"--showcase-audit", "s", "-5", "7"}, k_accepted, 1},
        {{"--smear-audit", "s", "1A2B"}, k_accepted, 1},
        {{"--rail-census"}, k_accepted, 1},
        {{"--ai-drive-audit"}, ai, 2},
        {{"--ai-drive-audit", "-p"}, ai, 2},
        {{"--ai-drive-audit", "p", "--event", "4602"}, k_no_route, 2},
        {{"--follow-roam-ai"}, k_accepted, 1},
        {{"--resident-audit", "5", "1"}, "--resident-audit requires RADIUS X Y\n", 2},
        {{"--resident-audit", "0", "1", "2"}, "invalid --resident-audit radius '0'\n", 2},
        {{"--resident-audit", "5", "1", "2y"}, "invalid --resident-audit coordinate '2y'\n", 2},
        {{"--resident-audit", "5", "1", "2"}, k_accepted, 1},
        {{"--resident-route-audit", "r"}, k_accepted, 1},
        {{"--resident-route-hold", "1", "2", "90"}, "--resident-route-hold requires --resident-route-audit\n", 2},
        {{"--resident-drive-audit", "r"}, k_accepted, 1},
        {{"--race-trace"}, k_accepted, 1},
    });
}

// Mostly audits and censuses that need no partner option. --scenery-preview is the exception: its
// operand is checked during the scan and its combination with other options afterwards, so it has
// three refusals for a bad operand and another for a bad combination.
TEST(CommandLine, ReportModes) {
    // Numbers outside 1..65535 do not all get this text. 0, 65536 and 65539 give the shorter
    // "invalid scenery event", while 65540 and "12a" give this one, so the two texts change over
    // between 65539 and 65540.
    const char* expected = "invalid scenery event (expected free or 1..65535)\n";
    // The combination refusal, reached only with a valid operand: 65535 alone gets it, and 65535
    // with --instance-audit is accepted. ChecksRunInOrder spells the same text again, so both
    // copies must change together.
    const char* scenery =
        "--scenery-preview needs one STREAM with --instance-audit or --shot; not interactive/race/alternate-spawn "
        "modes\n";
    // "+.5" in the --wall-probe row pins that a number may have a plus sign and no digit before
    // the point.
    expect_cases({
        {{"--instance-audit"}, k_accepted, 1},
        {{"--scenery-preview"}, "--scenery-preview requires free or a positive event id\n", 2},
        {{"--scenery-preview", ""}, "empty scenery event\n", 2},
        {{"--scenery-preview", "0"}, "invalid scenery event\n", 2},
        {{"--scenery-preview", "65536"}, "invalid scenery event\n", 2},
        {{"--scenery-preview", "65539"}, "invalid scenery event\n", 2},
        {{"--scenery-preview", "65540"}, expected, 2},
        {{"--scenery-preview", "12a"}, expected, 2},
        {{"--scenery-preview", "65535"}, scenery, 2},
        {{"--scenery-preview", "65535", "--instance-audit"}, k_accepted, 1},
        {{"--face-census"}, k_accepted, 1},
        {{"--nan-sweep"}, k_accepted, 1},
        {{"--lod-census"}, k_accepted, 1},
        {{"--tex-audit"}, k_accepted, 1},
        {{"--map-audit"}, k_accepted, 1},
        {{"--fallback-census"}, k_accepted, 1},
        {{"--b02-probe", "*"}, k_accepted, 1},
        {{"--mesh-material", "m", "XB_WALL"}, k_accepted, 1},
        {{"--tpk-record", "t", "DEADBEEF"}, k_accepted, 1},
        {{"--static-spawn-audit", "STREAML4RA"}, k_accepted, 1},
        {{"--surface-stack", "STREAML4RA", "1", "2"}, k_accepted, 1},
        {{"--rail-band"}, k_accepted, 1},
        {{"--grid-audit", "4602"}, k_accepted, 1},
        {{"--wall-probe", "XB_WALL", "1", "2", "+.5"}, k_accepted, 1},
        {{"--cover-probe", "1", "2"}, k_accepted, 1},
        {{"--startline-audit"}, k_accepted, 1},
    });
}

// The combination checks run in their order after the whole scan; the first
// that fails is reported; modes not built are refused only after all checks.
TEST(CommandLine, ChecksRunInOrder) {
    // Raised for --track ALL and for a circuit without --world2; adding --world2 to the circuit
    // row makes it pass. The row that also has --instance-audit breaks two rules and must report
    // this one.
    const char* spawn = "--spawn/--heading require one STREAM bundle\n";
    // Also raised when the preview has its audit or shot but another mode joins in, such as
    // --event or --pose-shot. With --track ALL it must win over the complaint about
    // --instance-audit.
    const char* scenery =
        "--scenery-preview needs one STREAM with --instance-audit or --shot; not interactive/race/alternate-spawn "
        "modes\n";
    // Either audit satisfies it. With --resident-drive-audit the row is accepted; with
    // --ai-drive-audit it gets past this check and ends at the missing route.
    const char* realtime = "--resident-realtime requires --resident-drive-audit or --ai-drive-audit\n";
    // The single text for a missing --event and for each option that may not join in. "--frames 0"
    // and "--track L4RA" are refused here too, which the wording alone does not make plain.
    const char* ai = "--ai-drive-audit needs one STREAM and --event, without alternate capture, spawn or controller modes\n";
    // Rows that break two rules at once are what fix the order. "--shot-empty --pause-ui-ms 70000"
    // must report the shot, so swapping those two checks fails the row. The order on the command
    // line does not count: --resident-audit stands before --instance-audit in one row, yet the
    // latter is reported.
    expect_cases({
        // A bad operand stops the scan before any check.
        {{"--track", "ALL", "--world2", "--camera", "9"}, "--camera expects 0..4\n", 2},
        // 1: every bundle as one world.
        {{"--track", "ALL", "--world2", "--spawn", "1,2"}, "--world2 cannot compose --track ALL; select one STREAM bundle\n", 2},
        {{"--spawn", "1,2", "--track", "ALL", "--instance-audit"}, spawn, 2},
        {{"--track", "ALL", "--heading", "3"}, spawn, 2},
        {{"--track", "ALL", "--instance-audit", "--scenery-preview", "free"}, scenery, 2},
        {{"--track", "ALL", "--resident-audit", "5", "1", "2", "--instance-audit"},
         "--instance-audit requires one STREAM bundle\n", 2},
        {{"--track", "ALL", "--resident-audit", "5", "1", "2"}, "--resident-audit requires one STREAM bundle\n", 2},
        // 2 and 4: a circuit without --world2 is a legacy world too.
        {{"--circuit", "c.bin", "--heading", "3"}, spawn, 2},
        {{"--circuit", "c.bin", "--world2", "--heading", "3"}, k_accepted, 1},
        {{"--circuit", "c.bin", "--instance-audit"}, "--instance-audit requires one STREAM bundle\n", 2},
        // 3: the scenery preview.
        {{"--scenery-preview", "5", "--instance-audit", "--event", "3"}, scenery, 2},
        {{"--scenery-preview", "5", "--shot", "s.png", "--pose-shot", "p"}, scenery, 2},
        {{"--scenery-preview", "free", "--shot", "s.png"}, k_accepted, 1},
        // 5 and 6: following a roaming AI car; the resident audits; pacing.
        {{"--follow-roam-ai", "--heading", "10"},
         "--follow-roam-ai requires free roam in one STREAM bundle, without another drive controller or --heading\n",
         2},
        {{"--follow-roam-ai", "--resident-realtime"}, realtime, 2},
        {{"--follow-roam-ai", "--resident-realtime", "--resident-drive-audit", "r"}, k_accepted, 1},
        {{"--resident-audit", "5", "1", "2", "--event", "3"},
         "--resident-audit is free-roam only; --event is not supported\n", 2},
        {{"--resident-route-audit", "r", "--circuit", "c.bin"}, "--resident-route-audit requires one STREAM bundle\n",
         2},
        {{"--resident-route-audit", "r", "--event", "3"},
         "--resident-route-audit is free-roam only; --event is not supported\n", 2},
        {{"--resident-drive-audit", "r", "--track", "ALL"}, "--resident-drive-audit requires one STREAM bundle\n", 2},
        {{"--resident-drive-audit", "r", "--event", "3"}, "--resident-drive-audit is free-roam only\n", 2},
        {{"--resident-realtime", "--resident-drive-audit", "r"}, k_accepted, 1},
        // 7: the AI drive audit.
        {{"--ai-drive-audit", "p"}, ai, 2},
        {{"--ai-drive-audit", "p", "--event", "4602", "--track", "L4RA"}, ai, 2},
        {{"--ai-drive-audit", "p", "--event", "4602", "--frames", "0"}, ai, 2},
        {{"--ai-drive-audit", "p", "--event", "4602", "--shot", "s.png"}, ai, 2},
        {{"--ai-drive-audit", "p", "--event", "4602", "--resident-realtime"}, k_no_route, 2},
        // 8, 9 and 10.
        {{"--resident-route-hold", "1", "2", "3", "--shot-empty"},
         "--resident-route-hold requires --resident-route-audit\n", 2},
        {{"--shot-empty", "--pause-ui-ms", "70000"}, "--shot-empty requires --shot\n", 2},
        // The drive audit leaves a shot path.
        {{"--shot-empty", "--drive-audit", "d"}, k_accepted, 1},
        {{"--pause-ui-ms", "nan", "--shot", "s.png"},
         "pause capture requires --pause-shot and a finite UI phase in [0,60000] ms\n", 2},
        {{"--pause-off", "o.png", "--shot", "s.png"},
         "pause capture requires --pause-shot and a finite UI phase in [0,60000] ms\n", 2},
        {{"--pause-shot", "--drive-audit", "d"}, k_accepted, 1},
    });
}

}  // namespace

namespace {

// After the command line the start-up sets the collision source and loads
// the world, before SDL: each way it can stop, with its exact lines.
TEST(CommandLine, WorldLoadStopsBeforeSdl) {
    std::string dir = fx_temp_dir("cli-world");
    // Two data folders: one with the sample city, and one that has a TRACKS folder but no bundle
    // in it.
    std::string sample = dir + "/sample", empty = dir + "/empty";
    ASSERT_TRUE(fx_sample_data_write(sample));
    // The zero-byte README is there only to make TRACKS exist, so the run fails on the bundle it
    // cannot read and not on a missing folder.
    ASSERT_TRUE(fx_write_file(empty + "/TRACKS/README", "", 0));
    // Rows without --collision-source expect this line, which pins BUN as the default source.
    const std::string bun = "world collisions: BUN track walls, named race groups; source contact flags retained\n";
    const std::string legacy =
        "world collisions: driving ground, building facades and roadside walls; decorative scenery non-solid\n";
    // Follows the specific reason, and only in the rows that ask for ALL in the empty folder. An
    // unknown STREAM name or a bad spawn point ends without this hint.
    const std::string no_data = "no track data\n  (pass your RKPZ9 data dir: tarvex /path/to/data)\n";
    // Has no status field because every way of stopping here gives 1. Unlike cli_case it has text
    // for standard output, which must begin with out_begins, while err is still the whole standard
    // error.
    struct wcase {
        std::vector<std::string> args;
        std::string out_begins, err;
    };
    // The first six rows stop while the world is loading; the last three load it and stop at SDL.
    // ALL appears on both sides: BUN collision refuses it, while the legacy source loads it from
    // the sample. With --spawn 400,0 the line about the authored focus gives way to the scenery
    // selection, as the place is then given by the user.
    const wcase cases[] = {
        {{}, bun, "cannot derive an authored start region for STREAML4RA\n"},
        {{"--collision-source", "legacy"}, legacy, "cannot derive an authored start region for STREAML4RA\n"},
        {{"--path", sample, "--track", "STREAMNONE"}, bun, "cannot derive an authored start region for STREAMNONE\n"},
        {{"--path", empty, "--track", "ALL"}, bun, "BUN collision requires one explicit STREAM bundle\n" + no_data},
        {{"--path", empty, "--track", "ALL", "--collision-source", "legacy"}, legacy,
         "cannot read " + empty + "/TRACKS/ALL.BUN\n" + no_data},
        {{"--path", sample, "--spawn", "5000,5000"}, bun,
         "instance world: no complete home district at (5000.0, 5000.0)\n"
         "open-world load failed for STREAML4RA at requested focus (5000.000, 5000.000); exiting before SDL/GL "
         "initialization\n"},
        // The sample city loads; the run stops where SDL cannot start.
        {{"--path", sample}, bun + "open world: STREAML4RA authored focus (64.000, 248.000)\n",
         "SDL: x11 not available\n"},
        {{"--path", sample, "--spawn", "400,0"}, bun + "SCENERY SELECTION mode=free", "SDL: x11 not available\n"},
        {{"--path", sample, "--track", "ALL", "--collision-source", "legacy"}, legacy, "SDL: x11 not available\n"},
    };
    for (const wcase& c : cases) {
        exec_child r = run_cli(c.args);
        EXPECT_EQ(r.err, c.err) << joined(c.args);
        // A failed load and a failed SDL start share this status, so only standard error tells
        // them apart.
        EXPECT_EQ(r.status, 1) << joined(c.args);
        EXPECT_EQ(r.out.rfind(c.out_begins, 0), 0u) << joined(c.args) << r.out;
        // SDL is started after the world has loaded, so its error text doubles as the sign that
        // loading succeeded and no extra column is needed.
        bool loaded = c.err == "SDL: x11 not available\n";
        // Checked both ways: the districts line must be there after a load and absent otherwise.
        // The leading newline ties it to the start of a line, which works because the collision
        // line always comes before it. The 3 belongs to the sample city and must follow any change
        // to that data.
        EXPECT_EQ(r.out.find("\ndistricts: 3 area codes") != std::string::npos, loaded) << joined(c.args) << r.out;
    }
    // Reached even when rows have failed, because the checks in the loop are EXPECT and do not
    // leave the test.
    fx_remove_tree(dir);
}

}  // namespace
