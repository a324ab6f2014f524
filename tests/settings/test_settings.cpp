// Settings store: INI writer and reader, the INI-backed store's file handling
// and locking, the registry stand-in, and the user folders.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_settings.h"
#include "platform/platform_files.h"
#include "platform/platform_registry.h"
#include "settings/settings.h"

// The section line that the INI store puts first in its file. The tests compare whole files, so it
// has to match byte for byte, newline included.
static const std::string k_head = "[Software\\Velmora Games\\Roadkeeper Kilnzone 9]\n";

// Returns the exact bytes, or an empty string when the file cannot be opened.
static std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Creates the parent folders first, so a test may write a file before the store has made its
// folder. The path needs a slash; without one, the whole path would be taken as the folder to
// create.
static void spit(const std::string& path, const std::string& text) {
    fx_mkdirs(path.substr(0, path.find_last_of('/')));
    fx_write_file(path, text.data(), text.size());
}

// Names come in the order readdir gives them, unsorted, so the tests compare only lists of a
// single name. A folder that cannot be opened gives an empty list.
static std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    return names;
}

// Turns a failed read into a visible marker, so that one comparison covers both presence and
// value. A text longer than 511 characters would also show as missing.
static std::string get_str(const settings_store* s, const char* name) {
    char buf[512];
    return st_reg_get_string(s, name, buf, sizeof buf) ? std::string(buf) : std::string("<missing>");
}

// Each test gets a fresh tree. The INI path is only worked out here, since several tests depend on
// the file not being there when the store is opened.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        root = fx_settings_sandbox("settings");
        ini = root + "/local/Tarvex/settings.ini";
    }
    void TearDown() override { fx_remove_tree(root); }
    std::string root, ini;
};

TEST_F(SettingsStore, WriterIsByteExact) {
    settings_store s;
    ASSERT_EQ(st_reg_open_ini(&s, ini.c_str()), 0);
    EXPECT_EQ(st_reg_set_dword(&s, "g_FogEnable", 1), 0);
    // Holds a backslash followed by the letter t and then a real tab. The writer has to double the
    // backslash and write the tab as backslash and t, or both would read back the same.
    EXPECT_EQ(st_reg_set_string(&s, "Text", "q\"b\\t\tn\nr\r end"), 0);
    EXPECT_EQ(st_reg_set_dword(&s, "Big", 0xDEADBEEFu), 0);
    // Names are compared without regard to case, so this changes the first entry where it stands
    // instead of adding a fourth line.
    EXPECT_EQ(st_reg_set_dword(&s, "g_fogenable", 7), 0);  // same entry, first spelling kept
    st_reg_close(&s);
    EXPECT_EQ(slurp(ini), k_head +
                              "g_FogEnable=dword:00000007\n"
                              "Text=\"q\\\"b\\\\t\\tn\\nr\\r end\"\n"
                              "Big=dword:deadbeef\n");
    struct stat st;
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Neither a temporary nor a lock file may stay in the folder after the store is closed.
    EXPECT_EQ(list_dir(root + "/local/Tarvex"), std::vector<std::string>{"settings.ini"});

    // Reading it back gives every value unchanged.
    ASSERT_EQ(st_reg_open_ini(&s, ini.c_str()), 0);
    uint32_t v = 0;
    EXPECT_EQ(st_reg_get_dword(&s, "G_FOGENABLE", &v), 1);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(get_str(&s, "text"), "q\"b\\t\tn\nr\r end");
    EXPECT_EQ(st_reg_get_dword(&s, "Text", &v), 0);  // numbers and texts do not mix
    EXPECT_EQ(get_str(&s, "Big"), "<missing>");
    st_reg_close(&s);
}

TEST_F(SettingsStore, ReaderCases) {
    struct Case {
        const char* text;
        int result;
        const char* name;  // value expected afterwards (null: none)
        const char* value;
    };
    const std::string h = k_head;
    // "@H" stands for the section line. A value starting with # is a number in decimal, any other
    // is a text, and a null value means the name must not exist. Entries outside the section are
    // skipped, as are comments, lines without an equals sign and unquoted texts. A malformed
    // number, quote or name spoils the whole file with -3.
    const Case cases[] = {
        {"v=dword:1\n[SOFTWARE\\velmora games\\ROADKEEPER KILNZONE 9]\nw=dword:2\n", 0, "w", "#2"},
        {"v=dword:1\n[SOFTWARE\\velmora games\\ROADKEEPER KILNZONE 9]\n", 0, "v", nullptr},
        {"[Other]\nv=dword:1\n", 0, "v", nullptr},
        {"  \t[Software\\Velmora Games\\Roadkeeper Kilnzone 9]  \r\n\t v \t= \"x y\" \t\r\n", 0, "v", "x y"},
        {"[Software\\Velmora Games\\Roadkeeper Kilnzone 9\nv=dword:1\n", 0, "v", nullptr},  // header without ]
        {"@H;c=dword:zz\n#c=dword:zz\n\n   \nnoequals\nv=plain\n", 0, "v", nullptr},
        {"@Hv=dword:FFFFFFFF\n", 0, "v", "#4294967295"},
        {"@Hv=dword:000000000001\n", 0, "v", "#1"},
        {"@Hv=\"a\\qb\\\\\"\n", 0, "v", "aqb\\"},
        {"@Hv=dword:\n", -3, nullptr, nullptr},
        {"@Hv=dword:-1\n", -3, nullptr, nullptr},
        {"@Hv=dword:12g\n", -3, nullptr, nullptr},
        {"@Hv=dword:100000000\n", -3, nullptr, nullptr},
        {"@Hv=\"open\n", -3, nullptr, nullptr},
        {"@Hv=\"ends with \\\n", -3, nullptr, nullptr},
        {"@Hv=\"x\" y\n", -3, nullptr, nullptr},
        {"@H=dword:1\n", -3, nullptr, nullptr},
        {"@Ha\x01" "b=dword:1\n", -3, nullptr, nullptr},
        {"@Ha\x7f" "b=dword:1\n", -3, nullptr, nullptr},
        {"@Hok=dword:5\nv=dword:\nlater=dword:1\n", -3, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The numeric rows are limited by value and not by digits: twelve digits that make 1 are
        // fine, while 100000000 in hex is one more than 32 bits can hold. An unknown escape such
        // as \q keeps only the letter after the backslash.
        std::string text = c.text;
        if (text.rfind("@H", 0) == 0) text = h + text.substr(2);
        size_t at = text.find("@H");
        if (at != std::string::npos) text.replace(at, 2, h);
        settings_store s;
        ASSERT_EQ(st_reg_open_memory(&s), 0);
        EXPECT_EQ(st_ini_parse(&s, text.data(), text.size()), c.result) << c.text;
        if (c.name) {
            uint32_t v;
            // The null value asks for absence, which st_reg_exists can show for numbers and texts
            // alike.
            if (!c.value) {
                EXPECT_EQ(st_reg_exists(&s, c.name), 0) << c.text;
            } else if (c.value[0] == '#') {
                ASSERT_EQ(st_reg_get_dword(&s, c.name, &v), 1) << c.text;
                EXPECT_EQ(v, strtoul(c.value + 1, nullptr, 10)) << c.text;
            } else {
                EXPECT_EQ(get_str(&s, c.name), c.value) << c.text;
            }
        }
        st_reg_close(&s);
    }
    // A NUL byte anywhere spoils the file.
    std::string nul = h + "v=dword:1\n";
    // The byte comes after a complete, valid entry, so the reader has to look at the full length
    // it was given and not stop at the first NUL.
    nul.push_back('\0');
    settings_store s;
    ASSERT_EQ(st_reg_open_memory(&s), 0);
    EXPECT_EQ(st_ini_parse(&s, nul.data(), nul.size()), -3);
    st_reg_close(&s);
    // Lines may be of any length.
    std::string long_text(100000, 'x');
    std::string big = h + "v=\"" + long_text + "\"\n";
    ASSERT_EQ(st_reg_open_memory(&s), 0);
    EXPECT_EQ(st_ini_parse(&s, big.data(), big.size()), 0);
    // 100000 characters and the NUL fit exactly. One byte less must fail instead of returning a
    // cut text.
    std::vector<char> buf(100001);
    EXPECT_EQ(st_reg_get_string(&s, "v", buf.data(), buf.size()), 1);
    EXPECT_EQ(st_reg_get_string(&s, "v", buf.data(), 100000), 0);  // must fit with its NUL
    st_reg_close(&s);
}

TEST_F(SettingsStore, MissingFileCreatedOnFirstSet) {
    settings_store s;
    ASSERT_EQ(st_reg_open_ini(&s, ini.c_str()), 0);
    EXPECT_EQ(st_reg_exists(&s, "x"), 0);
    // Opening and asking must not create the file. Only the first successful set does.
    EXPECT_NE(access(ini.c_str(), F_OK), 0);
    EXPECT_EQ(st_reg_set_string(&s, "x", "1"), 0);
    EXPECT_EQ(slurp(ini), k_head + "x=\"1\"\n");
    st_reg_close(&s);
}

TEST_F(SettingsStore, BadFilesAreRefusedAndKept) {
    const std::string bad = k_head + "v=dword:xyz\n";
    spit(ini, bad);
    // Starts out empty, so the check of ops below shows that a failed open does not leave a
    // half-opened store behind.
    settings_store s = {nullptr, nullptr};
    EXPECT_EQ(st_reg_open_ini(&s, ini.c_str()), -3);
    EXPECT_EQ(s.ops, nullptr);
    // The unreadable file keeps its content, so the user can still repair it by hand.
    EXPECT_EQ(slurp(ini), bad);
    EXPECT_EQ(st_reg_open_ini(&s, ""), -5);
    EXPECT_EQ(st_reg_open_ini(&s, nullptr), -5);
    // A folder in place of the file is an I/O failure, not an empty store.
    std::string dir = root + "/adir";
    fx_mkdirs(dir);
    EXPECT_EQ(st_reg_open_ini(&s, dir.c_str()), -2);
}

TEST_F(SettingsStore, FailedRewriteKeepsOldFileAndMemoryValue) {
    settings_store s;
    ASSERT_EQ(st_reg_open_ini(&s, ini.c_str()), 0);
    // Something that cannot be replaced appears at the path after opening.
    fx_mkdirs(ini);
    spit(ini + "/inside", "keep");
    EXPECT_EQ(st_reg_set_dword(&s, "v", 3), -2);
    uint32_t v = 0;
    // The set returned -2, yet the new value is there to read. A failure code means that it was
    // not stored on disk, not that it was dropped.
    EXPECT_EQ(st_reg_get_dword(&s, "v", &v), 1);
    EXPECT_EQ(v, 3u);
    st_reg_close(&s);
    EXPECT_EQ(slurp(ini + "/inside"), "keep");
    // The failed write has to clean up its temporary file too.
    EXPECT_EQ(list_dir(root + "/local/Tarvex"), std::vector<std::string>{"settings.ini"});
}

TEST_F(SettingsStore, NamesValidOnlyForIni) {
    // Each of these would be misread from an INI line: the first equals sign ends the name, blanks
    // around it are trimmed, and a leading #, ; or [ makes a comment or a section. The memory
    // store writes no text, so it accepts them all.
    const char* bad[] = {"a=b", " lead", "trail ", "#c", ";c", "[s", "\tt", "", "ctl\x02"};
    settings_store ini_s, mem_s;
    ASSERT_EQ(st_reg_open_ini(&ini_s, ini.c_str()), 0);
    ASSERT_EQ(st_reg_open_memory(&mem_s), 0);
    for (const char* n : bad) {
        EXPECT_EQ(st_reg_set_dword(&ini_s, n, 1), -5) << n;
        EXPECT_EQ(st_reg_set_dword(&mem_s, n, 1), 0) << n;
    }
    // A refused name must not even cause an empty file to be created.
    EXPECT_NE(access(ini.c_str(), F_OK), 0);
    st_reg_close(&ini_s);
    st_reg_close(&mem_s);
}

// Two handles on one path act as two programs. Each keeps its own copy of the values, and a set
// first reads the file again and merges it before writing everything out.
TEST_F(SettingsStore, RefreshKeepsOtherWritersValues) {
    settings_store a, b;
    ASSERT_EQ(st_reg_open_ini(&a, ini.c_str()), 0);
    ASSERT_EQ(st_reg_set_dword(&a, "shared", 1), 0);
    ASSERT_EQ(st_reg_open_ini(&b, ini.c_str()), 0);
    ASSERT_EQ(st_reg_set_dword(&b, "from_b", 2), 0);
    ASSERT_EQ(st_reg_set_dword(&b, "shared", 20), 0);
    // a's own value wins, b's new value is kept.
    ASSERT_EQ(st_reg_set_dword(&a, "from_a", 3), 0);
    // from_b stands before from_a, so the merge happens before the new name is added. The 20
    // written by b is replaced by the 1 that a still holds, though a was only setting another
    // name.
    EXPECT_EQ(slurp(ini), k_head + "shared=dword:00000001\nfrom_b=dword:00000002\nfrom_a=dword:00000003\n");
    st_reg_close(&a);
    st_reg_close(&b);
}

// Parent and child each write 40 names to one file at the same time. Every set reads, merges and
// replaces the file, so without a lock around the whole sequence one process could replace the
// file with a copy that lacks the other's latest name.
TEST_F(SettingsStore, ConcurrentProcessesLoseNothing) {
    const int n = 40;
    // Forked before either side opens the store, so the two share no handle.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        settings_store s;
        // The child cannot report through the test framework, so it uses exit codes: 2 for a
        // failed open and 3 for a failed set. _exit keeps it from running the parent's exit
        // handlers and flushing copied output buffers.
        if (st_reg_open_ini(&s, ini.c_str()) != 0) _exit(2);
        for (int i = 0; i < n; i++) {
            std::string name = "child" + std::to_string(i);
            if (st_reg_set_dword(&s, name.c_str(), (uint32_t)i) != 0) _exit(3);
        }
        st_reg_close(&s);
        _exit(0);
    }
    settings_store s;
    ASSERT_EQ(st_reg_open_ini(&s, ini.c_str()), 0);
    for (int i = 0; i < n; i++) {
        std::string name = "parent" + std::to_string(i);
        ASSERT_EQ(st_reg_set_dword(&s, name.c_str(), (uint32_t)i), 0);
    }
    st_reg_close(&s);
    int status = 0;
    // The child has to be finished before the file is read, or names it had yet to write would
    // seem lost.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(st_reg_open_ini(&s, ini.c_str()), 0);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(st_reg_exists(&s, ("child" + std::to_string(i)).c_str()), 1) << i;
        EXPECT_EQ(st_reg_exists(&s, ("parent" + std::to_string(i)).c_str()), 1) << i;
    }
    st_reg_close(&s);
    EXPECT_EQ(list_dir(root + "/local/Tarvex"), std::vector<std::string>{"settings.ini"});
}

TEST_F(SettingsStore, ClosedAndNullHandles) {
    // A handle without ops acts as an empty store: reads find nothing, sets give -5, and closing
    // it does nothing. A null pointer is treated the same way.
    settings_store s = {nullptr, nullptr};
    uint32_t v;
    char buf[8];
    EXPECT_EQ(st_reg_exists(&s, "a"), 0);
    EXPECT_EQ(st_reg_get_dword(nullptr, "a", &v), 0);
    EXPECT_EQ(st_reg_get_string(&s, "a", buf, sizeof buf), 0);
    EXPECT_EQ(st_reg_set_dword(&s, "a", 1), -5);
    EXPECT_EQ(st_reg_set_string(nullptr, "a", "b"), -5);
    st_reg_close(&s);
    st_reg_close(nullptr);
    ASSERT_EQ(st_reg_open_memory(&s), 0);
    EXPECT_EQ(st_reg_set_string(&s, "a", "bcdefgh"), 0);
    // "bcdefgh" needs seven characters and a NUL, so eight bytes are just enough and seven are
    // not.
    EXPECT_EQ(st_reg_get_string(&s, "a", buf, 8), 1);
    EXPECT_EQ(st_reg_get_string(&s, "a", buf, 7), 0);
    st_reg_close(&s);
    // Closing clears ops, which turns the handle back into the closed state tested above.
    EXPECT_EQ(s.ops, nullptr);
}

TEST_F(SettingsStore, RegistryStandIn) {
    settings_store s = {nullptr, nullptr};
    EXPECT_EQ(st_reg_open_default(&s), 0);
    // Shows which set of functions the default store uses; the rest of the test goes through that
    // one.
    EXPECT_EQ(s.ops, &k_win_ops);
    uint32_t v = 0;
    char buf[16];
    EXPECT_EQ(st_reg_exists(&s, "g_FogEnable"), 0);
    EXPECT_EQ(st_reg_get_dword(&s, "g_FogEnable", &v), 0);
    // Four different bytes, so a value stored and read in different byte orders would not compare
    // equal.
    EXPECT_EQ(st_reg_set_dword(&s, "g_FogEnable", 0x01020304), 0);
    EXPECT_EQ(st_reg_set_string(&s, "Install Dir", "C:\\Games\\x"), 0);
    EXPECT_EQ(st_reg_set_string(&s, "Tiny", "ab"), 0);
    EXPECT_EQ(st_reg_exists(&s, "G_FOGENABLE"), 1);
    EXPECT_EQ(st_reg_get_dword(&s, "g_fogenable", &v), 1);
    EXPECT_EQ(v, 0x01020304u);
    // A string is never read as a number, however short.
    EXPECT_EQ(st_reg_get_dword(&s, "Tiny", &v), 0);
    EXPECT_EQ(st_reg_get_string(&s, "Install Dir", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "C:\\Games\\x");
    // The stored text includes its NUL and must fit in size - 1 bytes.
    EXPECT_EQ(st_reg_get_string(&s, "Tiny", buf, 4), 1);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(st_reg_get_string(&s, "Tiny", buf, 3), 0);
    EXPECT_EQ(st_reg_get_string(&s, "Tiny", buf, 0), 0);
    st_reg_close(&s);

    // The values live in our configuration folder and survive a reopen.
    std::string file = root + "/config/tarvex/registry.txt";
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(list_dir(root + "/config/tarvex"), std::vector<std::string>{"registry.txt"});
    st_reg_open_default(&s);
    EXPECT_EQ(st_reg_get_dword(&s, "g_FogEnable", &v), 1);
    st_reg_close(&s);

    // A damaged file is never overwritten.
    const std::string junk = "not a registry file\n";
    spit(file, junk);
    // The open result is not checked, as the damage shows in the calls after it: reads find
    // nothing, and a set fails with -2 and leaves the file alone.
    st_reg_open_default(&s);
    EXPECT_EQ(st_reg_exists(&s, "g_FogEnable"), 0);
    EXPECT_EQ(st_reg_set_dword(&s, "g_FogEnable", 1), -2);
    EXPECT_EQ(slurp(file), junk);

    // Without any configuration folder the store still opens and fails softly.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(st_reg_open_default(&s), 0);
    EXPECT_EQ(st_reg_set_dword(&s, "x", 1), -2);
    EXPECT_EQ(st_reg_exists(&s, "x"), 0);
}

TEST_F(SettingsStore, RegistryKeepsValuesOfOtherWriters) {
    // Any name the registry accepts round-trips, and independent writers
    // through separate handles keep each other's values.
    settings_store a, b;
    // Both handles are open before anything is written. Each must still see the other's value at
    // once, so reads cannot come from a copy made at opening.
    st_reg_open_default(&a);
    st_reg_open_default(&b);
    // A name with an equals sign, a line break and brackets would ruin an INI line. The backing
    // file can hold it because names are stored there as hex digits.
    EXPECT_EQ(st_reg_set_string(&a, "odd = name\n[x]", "line\nbreak"), 0);
    EXPECT_EQ(st_reg_set_dword(&b, "other", 5), 0);
    char buf[32];
    EXPECT_EQ(st_reg_get_string(&b, "ODD = NAME\n[X]", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "line\nbreak");
    EXPECT_EQ(st_reg_exists(&a, "other"), 1);
}

TEST_F(SettingsStore, UserFolders) {
    struct Case {
        const char* local;
        const char* profile;
        const char* xdg;
        const char* home;
        int result;
        const char* config;
    };
    // The first variable that is set decides, in the order LOCALAPPDATA, USERPROFILE,
    // XDG_DATA_HOME, HOME. The second row shows that an empty value counts as not set. With none
    // of them the result is -1.
    const Case cases[] = {
        {"/L", "/P", "/X", "/H", 0, "/L/Tarvex/settings.ini"},
        {"", "/P", "/X", "/H", 0, "/P/AppData/Local/Tarvex/settings.ini"},
        {nullptr, nullptr, "/X", "/H", 0, "/X/Tarvex/settings.ini"},
        {nullptr, nullptr, nullptr, "/H", 0, "/H/.local/share/Tarvex/settings.ini"},
        {nullptr, nullptr, nullptr, nullptr, -1, nullptr},
    };
    // A null has to remove the variable, since setting it to an empty text would be a different
    // case.
    auto put = [](const char* name, const char* v) {
        if (v) setenv(name, v, 1);
        else unsetenv(name);
    };
    for (const Case& c : cases) {
        put("LOCALAPPDATA", c.local);
        put("USERPROFILE", c.profile);
        put("XDG_DATA_HOME", c.xdg);
        put("HOME", c.home);
        char buf[1024];
        EXPECT_EQ(st_default_config_path(buf, sizeof buf), c.result);
        if (c.config) {
            EXPECT_STREQ(buf, c.config);
        }
    }
    setenv("LOCALAPPDATA", "/L", 1);
    // "/L/Tarvex/settings.ini" needs 23 bytes with its NUL, so ten must give -5 and not a cut
    // path.
    char small[10];
    EXPECT_EQ(st_default_config_path(small, sizeof small), -5);
    char buf[2048];
    EXPECT_EQ(st_default_profile_root(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/L/RKP Kilnzone 9");
    // The base folder may have at most 899 characters. The buffer holds 2048, so the refusal of
    // 900 comes from that limit and not from a lack of room.
    std::string huge(899, 'u');
    setenv("LOCALAPPDATA", huge.c_str(), 1);
    EXPECT_EQ(pfile_user_base(buf, sizeof buf), 0);
    huge.push_back('u');
    setenv("LOCALAPPDATA", huge.c_str(), 1);
    EXPECT_EQ(pfile_user_base(buf, sizeof buf), -5);
    unsetenv("LOCALAPPDATA");
    // The limit applies to the finished path: 890 characters plus the 14 of "/AppData/Local" make
    // 904.
    setenv("USERPROFILE", std::string(890, 'p').c_str(), 1);
    EXPECT_EQ(pfile_user_base(buf, sizeof buf), -5);
}

TEST_F(SettingsStore, AtomicReplaceLeavesNoTemporary) {
    // A backslash is part of a folder's name, never a separator.
    std::string odd = root + "/odd\\name//deeper/file.bin";
    ASSERT_EQ(pfile_make_parents(odd.c_str()), 0);
    EXPECT_EQ(list_dir(root + "/odd\\name"), std::vector<std::string>{"deeper"});
    EXPECT_EQ(access((root + "/odd").c_str(), F_OK), -1);

    std::string path = root + "/plain/file.bin";
    ASSERT_EQ(pfile_make_parents(path.c_str()), 0);
    ASSERT_EQ(pfile_replace(path.c_str(), "abc", 3), 0);
    // The second call finds the target in place and has to replace all of it. Afterwards the
    // folder holds the target alone, without temporaries.
    ASSERT_EQ(pfile_replace(path.c_str(), "defg", 4), 0);
    EXPECT_EQ(slurp(path), "defg");
    EXPECT_EQ(list_dir(root + "/plain"), std::vector<std::string>{"file.bin"});
    // Temporaries that happen to exist already are stepped over.
    for (unsigned k = 0; k < 40; k++) {
        // Temporaries are named after the target, the process id and a counter. The first 40
        // counter values are taken here, to make pfile_replace meet names that exist.
        std::string tmp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(k);
        spit(tmp, "old");
    }
    int r = pfile_replace(path.c_str(), "x", 1);
    // Either an unused counter value is found or the attempts run out; the
    // target never holds anything but a whole old or new content.
    std::string now = slurp(path);
    EXPECT_TRUE((r == 0 && now == "x") || (r == -2 && now == "defg"));
    // A temporary must be created only where none exists. If one of these were opened and reused,
    // its "old" would be gone.
    for (unsigned k = 0; k < 40; k++)
        EXPECT_EQ(slurp(path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(k)), "old");
}

TEST_F(SettingsStore, FileSpoiledAfterOpeningIsNotOverwritten) {
    // Another writer leaves a file this store cannot read; its values must
    // survive the next set, which fails while the value stays in memory.
    struct Case {
        const char* what;
        std::string text;
        int result;
    };
    // Every text has a readable "keep" line or start before the fault, so a store that simply
    // wrote its own values would destroy something the user could still recover.
    const Case cases[] = {
        {"bad line", k_head + "keep=dword:00000001\nv=dword:zz\n", -3},
        {"NUL byte", k_head + "keep=dword:00000001\n" + std::string(1, '\0'), -3},
        {"open quote", k_head + "keep=\"x\nother=dword:2\n", -3},
    };
    for (const Case& c : cases) {
        settings_store s;
        ASSERT_EQ(st_reg_open_ini(&s, ini.c_str()), 0) << c.what;
        ASSERT_EQ(st_reg_set_dword(&s, "mine", 5), 0) << c.what;
        spit(ini, c.text);
        // The set merges the file before writing, finds it unreadable and passes on the reader's
        // code. The 6 goes into memory all the same.
        EXPECT_EQ(st_reg_set_dword(&s, "mine", 6), c.result) << c.what;
        EXPECT_EQ(st_reg_set_string(&s, "new", "t"), c.result) << c.what;
        EXPECT_EQ(slurp(ini), c.text) << c.what;
        uint32_t v = 0;
        EXPECT_EQ(st_reg_get_dword(&s, "mine", &v), 1) << c.what;
        EXPECT_EQ(v, 6u) << c.what;
        EXPECT_EQ(get_str(&s, "new"), "t") << c.what;
        // Once the file reads again, the next set writes everything out.
        spit(ini, k_head + "keep=dword:00000001\n");
        EXPECT_EQ(st_reg_set_dword(&s, "mine", 7), 0) << c.what;
        // The store's own entries come first and "keep" is added behind them. Had an earlier
        // failed read left its "keep" in memory, it would stand before "new", so a spoiled file
        // adds nothing at all.
        EXPECT_EQ(slurp(ini), k_head + "mine=dword:00000007\nnew=\"t\"\nkeep=dword:00000001\n") << c.what;
        st_reg_close(&s);
        // The next round needs to start without a file, or its store would load the entries of
        // this one.
        unlink(ini.c_str());
    }
    // A file removed meanwhile is simply written anew.
    settings_store s;
    ASSERT_EQ(st_reg_open_ini(&s, ini.c_str()), 0);
    ASSERT_EQ(st_reg_set_dword(&s, "a", 1), 0);
    unlink(ini.c_str());
    // A missing file is not an error during the merge. Both values come from memory, so "a" is
    // written again although its line was deleted.
    EXPECT_EQ(st_reg_set_dword(&s, "b", 2), 0);
    EXPECT_EQ(slurp(ini), k_head + "a=dword:00000001\nb=dword:00000002\n");
    st_reg_close(&s);
}

TEST_F(SettingsStore, RegistryFileWithRepeatedValue) {
    // A hand-edited backing file may name one value twice; a write must be
    // what the next read answers.
    std::string file = root + "/config/tarvex/registry.txt";
    // Names are hex and numbers have their low byte first: 76 is "v" with the value 1, and 56 is
    // "V" with the value 2. As names ignore case, the two lines are the same value.
    spit(file,
         "tarvex-registry 1\n[Software\\Velmora Games\\Roadkeeper Kilnzone 9]\n"
         "d 76 01000000\nd 56 02000000\n");
    settings_store s;
    st_reg_open_default(&s);
    uint32_t v = 0;
    ASSERT_EQ(st_reg_get_dword(&s, "v", &v), 1);
    EXPECT_EQ(v, 1u);
    // Reads answer with the first match. The name is spelled like the second line, so a write that
    // looked for the exact spelling would change that line, and the next read would still give 1.
    ASSERT_EQ(st_reg_set_dword(&s, "V", 9), 0);
    ASSERT_EQ(st_reg_get_dword(&s, "v", &v), 1);
    EXPECT_EQ(v, 9u);
    st_reg_close(&s);
}

TEST_F(SettingsStore, RegistryFileKeepsKeysGrouped) {
    // Values of one key are written together under the key's first spelling,
    // keys in the order they first appear.
    std::string file = root + "/config/tarvex/registry.txt";
    // [Other] and [OTHER] are one key, split by the key the store uses. The names 61, 62 and 63
    // are a, b and c.
    spit(file,
         "tarvex-registry 1\n[Other]\nd 61 01000000\n[Software\\Velmora Games\\Roadkeeper Kilnzone 9]\n"
         "d 62 02000000\n[OTHER]\nd 63 03000000\n");
    settings_store s;
    st_reg_open_default(&s);
    ASSERT_EQ(st_reg_set_dword(&s, "d", 4), 0);
    st_reg_close(&s);
    // Writing "d" rewrites the whole file: c moves up to join a under the first spelling, and the
    // new value goes to the end of its own key's group.
    EXPECT_EQ(slurp(file),
              "tarvex-registry 1\n[Other]\nd 61 01000000\nd 63 03000000\n"
              "[Software\\Velmora Games\\Roadkeeper Kilnzone 9]\nd 62 02000000\nd 64 04000000\n");
}
