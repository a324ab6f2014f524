/*
 * Checks file reading, file mapping and folder listing against real files, along with two string
 * helpers that need no disk. Each ResourceTest case writes its own inputs below a temporary
 * folder, calls the readers or listings on them, and loses the folder afterwards, so no case
 * relies on another. Buffers from kz_read_file are given back with free, while views from
 * res_map_file go to res_unmap_file with the size that the mapping reported.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "data/resource.h"
#include "fifo_watchdog.h"
#include "fx_chunk.h"
#include "platform/platform_fs.h"

namespace {

struct ResourceTest : ::testing::Test {
    std::string dir;
    // The fatal assertion makes gtest skip the test body when no folder was made; otherwise
    // path("a.bin") would become "/a.bin", at the root of the disk.
    void SetUp() override { dir = fx_temp_dir("res"); ASSERT_FALSE(dir.empty()); }
    void TearDown() override { fx_remove_tree(dir); }
    std::string path(const std::string& rel) const { return dir + "/" + rel; }
};

TEST_F(ResourceTest, ReadFileWholeEmptyAndMissing) {
    // The zero in the middle shows that the length comes from the file and not from a terminator.
    fx_bytes data = {1, 2, 3, 0, 5};
    ASSERT_TRUE(fx_write_file(path("a.bin"), data));
    ASSERT_TRUE(fx_write_file(path("empty.bin"), fx_bytes{}));

    int32_t len = -1;
    uint8_t* b = kz_read_file(path("a.bin").c_str(), &len);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(0, memcmp(b, data.data(), 5));
    free(b);

    b = kz_read_file(path("empty.bin").c_str(), &len);
    // An empty file still gives a buffer, so a null result can only mean failure.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(len, 0);
    free(b);

    len = 77;
    EXPECT_EQ(kz_read_file(path("missing.bin").c_str(), &len), nullptr);
    EXPECT_EQ(len, 77);  // untouched on failure
    EXPECT_EQ(kz_read_file(dir.c_str(), &len), nullptr);  // a folder is no file
}

TEST_F(ResourceTest, ReadFileRefusesTwoGigabytesOrMore) {
    // A sparse file: no disk is used for the hole.
    std::string big = path("big.bin");
    FILE* f = fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The seek goes to 0x7FFFFFFF and one byte is written there, so the file is 0x80000000 bytes
    // long, one more than an int32_t length can hold.
    ASSERT_EQ(0, fseeko(f, (off_t)0x80000000LL - 1, SEEK_SET));
    fputc(0, f);
    // Closing flushes the buffered byte. Before that the file may still be empty on disk, and the
    // size limit would not be tested.
    fclose(f);
    int32_t len = 0;
    EXPECT_EQ(kz_read_file(big.c_str(), &len), nullptr);
    EXPECT_EQ(res_map_file(big.c_str(), &len), nullptr);
}

TEST_F(ResourceTest, MapFileViewsTheBytesAndRefusesEmptyAndBadNames) {
    fx_bytes data(4096 + 3);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7);
    ASSERT_TRUE(fx_write_file(path("m.bin"), data));
    ASSERT_TRUE(fx_write_file(path("empty.bin"), fx_bytes{}));
    int32_t size = 0;
    const void* v = res_map_file(path("m.bin").c_str(), &size);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(size, (int32_t)data.size());
    EXPECT_EQ(0, memcmp(v, data.data(), data.size()));
    res_unmap_file(v, size);
    // These two calls pass simply by returning. The view is already unmapped here, so the size of
    // 0 must turn the second one into a no-op.
    res_unmap_file(nullptr, 10);
    res_unmap_file(v, 0);

    // Here mapping differs from kz_read_file, which accepts an empty file.
    EXPECT_EQ(res_map_file(path("empty.bin").c_str(), &size), nullptr);
    EXPECT_EQ(res_map_file(path("none.bin").c_str(), &size), nullptr);
    std::string bad = path("m\xC0\xAF.bin");  // overlong '/'
    EXPECT_EQ(res_map_file(bad.c_str(), &size), nullptr);
}

TEST_F(ResourceTest, NamesDifferingOnlyInCaseAreFound) {
    ASSERT_TRUE(fx_write_file(path("Global/GlobalB.bun"), fx_bytes{9, 8}));
    int32_t len = 0;
    // Folder and file name both differ in case from what was written, so the lookup has to fold
    // more than the last path component.
    uint8_t* b = kz_read_file(path("GLOBAL/GLOBALB.BUN").c_str(), &len);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(len, 2);
    free(b);
    const void* v = res_map_file(path("global/globalb.BUN").c_str(), &len);
    ASSERT_NE(v, nullptr);
    res_unmap_file(v, len);
    // Only ASCII letters fold.
    EXPECT_EQ(kz_read_file(path("GLOBAL/GLOBALB_BUN").c_str(), &len), nullptr);
}

TEST_F(ResourceTest, SpecialFilesInTheDataFolderAreRefusedWithoutBlocking) {
    // A named pipe in a file's place, found by its exact name and through the
    // case-forgiving lookup; a real car beside it still lists.
    ASSERT_TRUE(fx_write_file(path("CARS/REAL/GEOMETRY.BIN"), fx_bytes{1, 2, 3}));
    // The keep files are there to create the folders, since mkfifo does not make missing parents.
    ASSERT_TRUE(fx_write_file(path("CARS/PIPE/keep"), fx_bytes{}));
    ASSERT_TRUE(fx_write_file(path("CARS/LOWER/keep"), fx_bytes{}));
    const std::string exact = path("CARS/PIPE/GEOMETRY.BIN"), folded = path("CARS/LOWER/geometry.bin");
    ASSERT_EQ(mkfifo(exact.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(folded.c_str(), 0600), 0);
    // A plain read-only open of a named pipe waits for a writer, and this test starts none. Calls
    // that may meet a pipe therefore run inside returns_unaided, which gets both pipes each time.
    const std::vector<std::string> fifos = {exact, folded};

    char names[8][RES_NAME_LEN];
    int n = -1;
    EXPECT_TRUE(returns_unaided([&] { n = res_list_cars(dir.c_str(), names, 8, nullptr, nullptr); }, fifos));
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(names[0], "REAL");

    for (const std::string& p : {exact, path("CARS/LOWER/GEOMETRY.BIN")}) {
        int32_t len = 77;
        uint8_t* b = nullptr;
        const void* v = nullptr;
        FILE* f = nullptr;
        EXPECT_TRUE(returns_unaided(
            [&] {
                b = kz_read_file(p.c_str(), &len);
                v = res_map_file(p.c_str(), &len);
                f = pfs_fopen_read(p.c_str());
            },
            fifos))
            << p;
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(v, nullptr);
        EXPECT_EQ(f, nullptr);
        // Both readers were handed the same len, so the surviving 77 shows that neither writes it
        // on refusal.
        EXPECT_EQ(len, 77);
        free(b);
        if (f) fclose(f);
    }
    // A character device is no file either.
    int32_t len = 0;
    // Reading this device yields zero bytes, so without a check of the file type it would pass for
    // an empty file.
    EXPECT_EQ(kz_read_file("/dev/null", &len), nullptr);
}

TEST(Utf8, Validation) {
    struct row {
        const char* s;
        bool ok;
    } rows[] = {
        {"plain/ascii", true}, {"caf\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},       {"\xC0\x80", false},   {"\xED\xA0\x80", false},  // surrogate
        {"\xF4\x90\x80\x80", false},                                           // past U+10FFFF
        {"\xFF", false},
    };
    for (const row& r : rows) EXPECT_EQ(pfs_utf8_valid(r.s), r.ok) << r.s;
}

TEST(Icontains, Cases) {
    // MIRROR fills indices 2 to 7, so a search needs n of at least 8 to find it; with n = 5 only
    // "MIR" is in view.
    const char text[10] = {'x', 'x', 'M', 'I', 'R', 'R', 'O', 'R', 0, 'z'};
    EXPECT_EQ(kz_icontains(text, 10, "mirror"), 1);
    EXPECT_EQ(kz_icontains(text, 5, "mirror"), 0);
    EXPECT_EQ(kz_icontains(text, 10, ""), 1);
    EXPECT_EQ(kz_icontains(text, 3, "xxMI"), 0);
    EXPECT_EQ(kz_icontains(text, 10, "r\0"), 1);
    const char nul_inside[6] = {'a', 0, 'B', 'c', 'D', 0};
    EXPECT_EQ(kz_icontains(nul_inside, 6, "bcd"), 1);  // bounded by n, not by NUL
    const char upper_only[3] = {'[', '{', 0};
    EXPECT_EQ(kz_icontains(upper_only, 2, "{"), 1);
    EXPECT_EQ(kz_icontains(upper_only, 2, "["), 1);
    // '[' and '{' differ by 0x20, just as 'A' and 'a' do, so folding by that bit alone would
    // wrongly match here.
    EXPECT_EQ(kz_icontains("a{", 2, "A["), 0);  // only a-z fold
}

TEST_F(ResourceTest, TrackListRules) {
    for (const char* n : {"STREAML4RA.BUN", "STREAMX.BUN.bak", "stream1.BUN", "STREAMY.bun", "OTHER.BUN"})
        ASSERT_TRUE(fx_write_file(path(std::string("T/") + n), fx_bytes{1}));
    // The 6 + 70 = 76 characters before ".BUN" come back as 6 + 57 = 63: a long name is cut, not
    // dropped.
    std::string longname = "STREAM" + std::string(70, 'Q') + ".BUN";
    ASSERT_TRUE(fx_write_file(path("T/" + longname), fx_bytes{1}));

    char names[8][RES_NAME_LEN];
    int idx = -1;
    int n = res_list_tracks(path("T").c_str(), names, 8, "STREAMX", &idx);
    // A set is compared because the order of folder entries is not fixed; for the same reason idx
    // is checked through names[idx].
    std::set<std::string> got(names, names + n);
    EXPECT_EQ(got, (std::set<std::string>{"STREAML4RA", "STREAMX", "STREAM" + std::string(57, 'Q')}));
    ASSERT_GE(idx, 0);
    EXPECT_STREQ(names[idx], "STREAMX");
    EXPECT_EQ(res_list_tracks(path("T").c_str(), names, 1, nullptr, nullptr), 1);
    EXPECT_EQ(res_list_tracks(path("none").c_str(), names, 8, nullptr, &idx), 0);
}

TEST_F(ResourceTest, CircuitTestIsStrictAndSkipsBadFiles) {
    // The coordinates are flat x, y pairs, hence size / 2 points. A failed assertion leaves only
    // this lambda, not the test.
    auto route = [&](const char* name, std::vector<float> xy) {
        fx_bytes b;
        fx_route_paths(&b, xy.data(), xy.size() / 2);
        ASSERT_TRUE(fx_write_file(path(std::string("TRACKS/ROUTESX/") + name), b));
    };
    // Closing distance just under 30 m, exactly 30 m, too few points.
    route("PathsNear.bin", {0, 0, 100, 0, 100, 100, 0, 100, 29.9f, 0});
    route("PathsExact.bin", {0, 0, 100, 0, 100, 100, 0, 100, 30, 0});
    // The last point is 1 m from the first, so the count of four alone rules this route out.
    route("PathsFour.bin", {0, 0, 100, 0, 100, 100, 0, 1});
    // Points out of range or NaN are not kept.
    route("PathsFar.bin", {0, 0, 100, 0, 100, 100, 0, 100, 5e6f, 0, NAN, 1, 1, 1});
    // Five points closing within 1 m would qualify, so only the lower-case first letter keeps it
    // out.
    route("pathsLower.bin", {0, 0, 100, 0, 100, 100, 0, 100, 1, 0});
    ASSERT_TRUE(fx_write_file(path("TRACKS/ROUTESX/PathsShort.bin"), fx_bytes{0x48, 0x41, 3, 0, 4, 0, 0, 0}));
    char names[8][RES_CIRCUIT_LEN];
    int n = res_list_circuits(path("TRACKS").c_str(), "STREAMX", names, 8);
    std::set<std::string> got(names, names + n);
    // PathsFar has seven points, of which five are kept; the last, (1, 1), lies about 1.4 m from
    // the start, so the loop still closes.
    EXPECT_EQ(got, (std::set<std::string>{"ROUTESX/PathsNear.bin", "ROUTESX/PathsFar.bin"}));
    EXPECT_EQ(res_list_circuits(path("TRACKS").c_str(), "ALL", names, 8), 0);
    EXPECT_EQ(res_list_circuits(path("TRACKS").c_str(), nullptr, names, 8), 0);
    EXPECT_EQ(res_list_circuits(path("TRACKS").c_str(), "X", names, 8), 2);  // no STREAM prefix to drop
    EXPECT_EQ(res_list_circuits(path("TRACKS").c_str(), "STREAMX", names, 1), 1);
}

}  // namespace
