// Save profiles: the container checksum (against an independent CRC), the
// container, the profile file's checks, defaults, round trips, links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/kz_bytes.h"
#include "fx_chunk.h"
#include "fx_settings.h"
#include "settings/settings.h"

// Reads in binary so every byte arrives as stored. A file that cannot be opened gives an empty
// vector rather than an error, so callers compare the size or the whole content.
static fx_bytes read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return fx_bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Records come from calloc, so they must go back through free; the default deleter would use
// delete on memory that new never gave out.
struct ProfileDeleter {
    void operator()(save_profile* p) const { free(p); }
};
typedef std::unique_ptr<save_profile, ProfileDeleter> profile_ptr;
// Hands out a zeroed record. The caller owns it, and it is released when the pointer leaves its
// scope, also when an ASSERT ends the test early.
static profile_ptr new_profile() { return profile_ptr((save_profile*)calloc(1, sizeof(save_profile))); }

// Gives each test its own folder tree and removes it afterwards, so a profile left by one test
// cannot change the result of another. The root path holds spaces, which puts such paths through
// each call that takes the root.
class Profiles : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox = fx_settings_sandbox("profiles");
        root = sandbox + "/local/RKP Kilnzone 9";
    }
    void TearDown() override { fx_remove_tree(sandbox); }
    // A profile lies in a folder of its own name, in a file of that same name: "P1" is root/P1/P1.
    std::string file_of(const char* name) { return root + "/" + name + "/" + name; }
    // Writes the bytes directly instead of through st_profile_save, which is how damaged files
    // that the saver would not produce get onto the disk for the loader to meet.
    void put_profile(const char* name, const fx_bytes& bytes) {
        fx_mkdirs(root + "/" + name);
        fx_write_file(file_of(name), bytes);
    }
    std::string sandbox, root;
};

// For exactly four bytes the CRC runs over nothing and stays at its start value 0xFFFFFFFF. XOR
// with 0x61626364 and the final NOT then give back 0x61626364, the bytes of "abcd" read
// big-endian.
TEST(ProfileChecksum, KnownValuesAndIndependentCrc) {
    EXPECT_EQ(st_checksum((const uint8_t*)"abcd", 4), 0x61626364u);
    EXPECT_EQ(st_checksum((const uint8_t*)"abcde", 5), 0x7BF0FF0Eu);
    // Under four bytes there is no last word to fold in, and the result is defined as 0. Empty
    // container parts depend on this, as their stored checksum is 0 too.
    EXPECT_EQ(st_checksum((const uint8_t*)"abc", 3), 0u);
    EXPECT_EQ(st_checksum(nullptr, 0), 0u);

    // CRC-32/MPEG-2 of all but the last four bytes, folded with them:
    // checksum(D) = NOT(crc(D[0..n-4)) XOR big-endian D[n-4..n)).
    std::string dir = fx_temp_dir("crc");
    // The script computes the reference value with Python's crcmod, so it shares no code with the
    // function under test. It prints eight hex digits, which are parsed again below.
    std::string script =
        "import sys, struct, crcmod.predefined\n"
        "f = crcmod.predefined.mkCrcFun('crc-32-mpeg')\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "print('%08x' % ((~(f(d[:-4]) ^ struct.unpack('>I', d[-4:])[0])) & 0xffffffff))\n";
    fx_write_file(dir + "/crc.py", script.data(), script.size());
    // Four bytes leave the CRC part empty and five give it a single byte. The last size is that of
    // a real profile payload.
    const size_t sizes[] = {4, 5, 9, 64, 4097, 54930};
    for (size_t n : sizes) {
        fx_bytes data(n);
        // Mixing in n and the shifted index keeps the data from being a plain repeating ramp, so
        // swapped or skipped blocks would show in the checksum.
        for (size_t i = 0; i < n; i++) data[i] = (uint8_t)(i * 131 + n * 7 + (i >> 5));
        fx_write_file(dir + "/data.bin", data);
        std::string cmd = "/usr/bin/python3 '" + dir + "/crc.py' '" + dir + "/data.bin'";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[32] = {0};
        // If the script fails, for example because the module is not installed, nothing reaches
        // standard output and fgets returns null. The test then stops here instead of comparing
        // with 0.
        ASSERT_NE(fgets(line, sizeof line, p), nullptr) << "python3-crcmod missing?";
        ASSERT_EQ(pclose(p), 0);
        uint32_t want = (uint32_t)strtoul(line, nullptr, 16);
        EXPECT_EQ(st_checksum(data.data(), n), want) << n;
        // The fixture's own checksum is held to the same reference, because the tests below use it
        // to seal altered headers. A mistake in it would make them fail for the wrong reason.
        EXPECT_EQ(fx_profile_checksum(data.data(), n), want) << n;
    }
    fx_remove_tree(dir);
}

TEST(ProfileContainer, BuildAndParse) {
    const uint8_t a[] = {1, 2, 3, 4, 5};
    const uint8_t b[] = {9, 8};
    uint8_t out[64];
    // The size is the 28-byte header plus both parts: 28 + 5 + 2 = 35.
    uint32_t n = st_container_build(out, sizeof out, a, 5, b, 2);
    ASSERT_EQ(n, 35u);
    fx_bytes ref = fx_profile_container(fx_bytes(a, a + 5), fx_bytes(b, b + 2));
    EXPECT_EQ(fx_bytes(out, out + n), ref);
    EXPECT_EQ(kz_rd_u32(out + 20), 0u);  // part B under four bytes
    st_container_parts parts;
    ASSERT_EQ(st_container_parse(out, n, &parts), 0);
    EXPECT_EQ(parts.size_a, 5u);
    EXPECT_EQ(parts.size_b, 2u);
    EXPECT_EQ(memcmp(parts.a, a, 5), 0);
    EXPECT_EQ(memcmp(parts.b, b, 2), 0);

    // One byte less than the 35 needed must be refused, with 0 as the result.
    EXPECT_EQ(st_container_build(out, 34, a, 5, b, 2), 0u);
    EXPECT_EQ(st_container_build(nullptr, 64, a, 5, b, 2), 0u);
    EXPECT_EQ(st_container_build(out, 64, nullptr, 5, b, 2), 0u);
    // A null part is accepted when its size is 0, and the result is then just the header.
    EXPECT_EQ(st_container_build(out, 64, nullptr, 0, nullptr, 0), 28u);
    // The two sizes add up to 0x100000010, which is only 16 in 32 bits. With an unlimited output
    // size, nothing but an overflow check stops the builder from copying far past the five bytes
    // of a.
    EXPECT_EQ(st_container_build(out, SIZE_MAX, a, 0xFFFFFFF0u, b, 0x20), 0u);

    struct Case {
        const char* what;
        size_t at;  // byte to change (SIZE_MAX: none)
        uint32_t value;
        size_t size;
        int result;
    };
    // Each row changes one header word and names the code expected: -2 for data that is too short,
    // -3 for a header or checksum that does not hold. The fields are the magic at 0, the total at
    // 4, the part sizes at 8 and 12, the part checksums at 16 and 20, and the header checksum at
    // 24.
    const Case cases[] = {
        {"short", SIZE_MAX, 0, 27, -2},
        {"total", 4, 36, 35, -3},
        {"magic", 0, 0x4D433033u, 35, -3},
        {"header checksum", 24, 1, 35, -3},
        {"part A checksum", 16, 1, 35, -3},
        {"part B checksum", 20, 1, 35, -3},
    };
    for (const Case& c : cases) {
        fx_bytes bad = ref;
        if (c.at != SIZE_MAX) {
            fx_patch_u32(&bad, c.at, c.value);
            // The header checksum covers the first 24 bytes, so it is made valid again after a
            // change. Otherwise it would reject each row and the check the row names would not be
            // reached. The row that damages offset 24 itself must skip this, or its change would
            // be undone.
            if (c.at != 24) fx_patch_u32(&bad, 24, fx_profile_checksum(bad.data(), 24));
        }
        EXPECT_EQ(st_container_parse(bad.data(), c.size, &parts), c.result) << c.what;
    }
    // Parts longer than the data, with a consistent header.
    fx_bytes longer = ref;
    // Part A now claims six bytes, so the parts would end at 28 + 6 + 2 = 36, one past the 35
    // present.
    fx_patch_u32(&longer, 8, 6);
    fx_patch_u32(&longer, 24, fx_profile_checksum(longer.data(), 24));
    EXPECT_EQ(st_container_parse(longer.data(), longer.size(), &parts), -2);
    // A huge part size cannot wrap the length check.
    fx_patch_u32(&longer, 8, 0xFFFFFFFFu);
    // Added up in 32 bits, the two sizes and the header come to 26, which would seem to fit in 35
    // bytes. The sum therefore has to be made in a wider type or checked step by step.
    fx_patch_u32(&longer, 12, 0xFFFFFFFFu);
    fx_patch_u32(&longer, 24, fx_profile_checksum(longer.data(), 24));
    EXPECT_EQ(st_container_parse(longer.data(), longer.size(), &parts), -2);
    EXPECT_EQ(st_container_parse(nullptr, 35, &parts), -5);
    EXPECT_EQ(st_container_parse(ref.data(), ref.size(), nullptr), -5);
}

TEST(ProfileParse, DecodesFieldsAndRefusesChanges) {
    fx_bytes payload = fx_profile_payload("RACER", 3);
    fx_bytes file = fx_profile_file(payload);
    // 28 bytes of header, 8 of descriptor and 54930 of payload. The payload therefore starts at
    // file offset 36.
    ASSERT_EQ(file.size(), 54966u);
    profile_ptr p = new_profile();
    ASSERT_EQ(st_profile_parse(file.data(), file.size(), p.get()), 0);
    EXPECT_STREQ(p->name, "RACER");
    // Music entries take 8 bytes each, the id first and the flags at +4, so entry 3 starts 24
    // bytes into the table.
    EXPECT_EQ(p->music[3].id, kz_rd_u32(payload.data() + 50211 + 24));
    EXPECT_EQ(p->music[3].flags, payload[50211 + 28]);
    EXPECT_EQ(p->option_values[14], kz_rd_u32(payload.data() + 50427 + 56));
    EXPECT_EQ(p->save_flag_b, payload[50988]);
    // Records are 40 bytes apart and b28 starts at byte 28 of each, so its element 11 is byte 39,
    // the last of the second record. An error in the stride or in an earlier field would shift it.
    EXPECT_EQ(p->records[1].b28[11], payload[50503 + 40 + 39]);
    // Pads are 181 bytes apart with the actions from byte 53. Action 31 of pad 5 fills the last
    // four bytes of the payload: 53844 + 5 * 181 + 53 + 124 + 4 = 54930.
    EXPECT_EQ(p->pads[5].actions[31], kz_rd_i32(payload.data() + 53844 + 5 * 181 + 53 + 124));
    EXPECT_EQ(memcmp(p->pads[2].guid, payload.data() + 53844 + 2 * 181, 16), 0);

    // Serialising gives back the file, except the bytes always written as zero.
    fx_bytes out(54966);
    ASSERT_EQ(st_profile_serialize(p.get(), out.data(), out.size()), 54966u);
    fx_bytes expect_payload = payload;
    // Payload bytes 53793 to 53800 do not survive a round trip. They are cleared in the expected
    // copy before it is wrapped, so the expected checksums are those of the cleared payload.
    memset(expect_payload.data() + 53793, 0, 8);
    EXPECT_EQ(out, fx_profile_file(expect_payload));
    // One byte less than the full file size must give 0, not a cut file.
    EXPECT_EQ(st_profile_serialize(p.get(), out.data(), 54965), 0u);
    EXPECT_EQ(st_profile_serialize(nullptr, out.data(), out.size()), 0u);

    // One byte changed anywhere in the payload, or the size field, is -3; the
    // record is left as it was.
    const size_t spots[] = {28 + 8, 28 + 8 + 50211, 28 + 8 + 53844 + 100, file.size() - 1};
    for (size_t at : spots) {
        fx_bytes bad = file;
        bad[at] ^= 0x01;
        profile_ptr q = new_profile();
        // A marker in an otherwise zeroed record. If the parser copied fields before its checks
        // were done, the name would be overwritten.
        q->name[0] = 'Z';
        EXPECT_EQ(st_profile_parse(bad.data(), bad.size(), q.get()), -3) << at;
        EXPECT_EQ(q->name[0], 'Z');
    }
    fx_bytes bad = file;
    fx_patch_u32(&bad, 4, 54967);
    EXPECT_EQ(st_profile_parse(bad.data(), bad.size(), p.get()), -3);

    // Consistent containers with the wrong content are -4.
    fx_bytes desc;
    fx_put_u32(&desc, 269);
    // The payload size in the descriptor is one too high here. The container is sealed with
    // correct checksums, so only the check of the content can refuse it, and that has its own
    // code, -4.
    fx_put_u32(&desc, 54931);
    fx_bytes wrong = fx_profile_container(desc, payload);
    EXPECT_EQ(st_profile_parse(wrong.data(), wrong.size(), p.get()), -4);
    fx_bytes first_wrong;
    // Now the first descriptor word is off by one while the size is right, which shows that each
    // word is checked by itself.
    fx_put_u32(&first_wrong, 268);
    fx_put_u32(&first_wrong, 54930);
    wrong = fx_profile_container(first_wrong, payload);
    EXPECT_EQ(st_profile_parse(wrong.data(), wrong.size(), p.get()), -4);
    // A payload one byte short is refused although its container is consistent. The seven-byte
    // descriptor below tests the same for part A, which has to hold two full words.
    wrong = fx_profile_file(fx_bytes(payload.begin(), payload.end() - 1));
    EXPECT_EQ(st_profile_parse(wrong.data(), wrong.size(), p.get()), -4);
    wrong = fx_profile_container(fx_bytes(7, 0), payload);
    EXPECT_EQ(st_profile_parse(wrong.data(), wrong.size(), p.get()), -4);
    EXPECT_EQ(st_profile_parse(file.data(), file.size(), nullptr), -5);
}

// Reads the defaults back from the serialised bytes, so that values and offsets are fixed
// together. A field moved in the record or in the serialiser would fail here even if loading and
// saving still agreed with each other.
TEST(ProfileDefaults, FieldsAtTheirOffsets) {
    profile_ptr p = new_profile();
    st_profile_defaults(p.get(), 1);
    fx_bytes out(54966);
    ASSERT_EQ(st_profile_serialize(p.get(), out.data(), out.size()), 54966u);
    // Points into out, so it also shows what later calls of st_profile_serialize write there.
    const uint8_t* pl = out.data() + 36;
    auto f32 = [&](size_t at) { return kz_rd_f32(pl + at); };
    EXPECT_EQ(kz_rd_u32(out.data() + 28), 269u);
    EXPECT_EQ(kz_rd_u32(out.data() + 32), 54930u);
    // The 27 entries number themselves from 0 and fill 216 bytes, up to 50427, where the options
    // begin.
    for (int k = 0; k < 27; k++) {
        EXPECT_EQ(kz_rd_u32(pl + 50211 + 8 * k), (uint32_t)k);
        EXPECT_EQ(pl[50211 + 8 * k + 4], 3);
    }
    // Ten floats take the first 40 bytes of the options. The five integers follow at 50467, and
    // the five single bytes at 50487.
    const float opts[10] = {1.0f, 1.0f, 0.7f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (int k = 0; k < 10; k++) EXPECT_EQ(f32(50427 + 4 * k), opts[k]);
    const uint32_t ints[5] = {1, 0, 1, 0, 0};
    for (int k = 0; k < 5; k++) EXPECT_EQ(kz_rd_u32(pl + 50467 + 4 * k), ints[k]);
    const uint8_t bytes[5] = {1, 0, 1, 2, 2};
    EXPECT_EQ(memcmp(pl + 50487, bytes, 5), 0);
    EXPECT_EQ(f32(50495), 127.5f);
    EXPECT_EQ(f32(50499), 127.5f);
    for (int k = 0; k < 2; k++) {
        const uint8_t* r = pl + 50503 + 40 * k;
        for (int i = 0; i < 7; i++) EXPECT_EQ(r[i], 1);
        EXPECT_EQ(kz_rd_u32(r + 16), 3u);
        EXPECT_EQ(r[22], 1);
        EXPECT_EQ(r[24], 1);
        EXPECT_EQ(kz_rd_f32(r + 28), 1.0f);
        EXPECT_EQ(kz_rd_f32(r + 32), 12.4f);
        EXPECT_EQ(kz_rd_f32(r + 36), 1.0f);
        // The later scan skips both records whole, so stray bytes inside them have to be caught
        // here. The expected sum is 18: seven leading ones, the low byte of the 3, two single
        // bytes, and 2 + 4 + 2 for the floats, as 12.4f has no zero byte.
        int nonzero = 0;
        for (int i = 0; i < 40; i++) nonzero += r[i] != 0;
        EXPECT_EQ(nonzero, 7 + 1 + 1 + 1 + 2 + 4 + 2);  // 1.0f has two zero bytes
    }
    EXPECT_EQ(f32(50583), 0.5f);
    EXPECT_EQ(pl[50987], 1);
    EXPECT_EQ(pl[50988], 0);
    EXPECT_STREQ((const char*)pl + 53761, "TARVEX");
    EXPECT_EQ(pl[53801], 1);
    EXPECT_EQ(pl[53802], 1);
    EXPECT_EQ(pl[53803], 0);
    // Every byte outside the listed fields is zero.
    const size_t fields[][2] = {{50211, 216}, {50427, 60}, {50487, 5}, {50495, 8}, {50503, 80}, {50583, 4},
                                {50987, 1},   {53761, 32}, {53801, 3}};
    std::vector<bool> listed(54930, false);
    for (const auto& f : fields)
        for (size_t i = 0; i < f[1]; i++) listed[f[0] + i] = true;
    // Counting first gives one failure with a total instead of up to 54930 separate ones.
    size_t stray = 0;
    for (size_t i = 0; i < 54930; i++) stray += !listed[i] && pl[i] != 0;
    EXPECT_EQ(stray, 0u);
    // The second argument decides the byte at 50489: it was 1 for the first call and must now be
    // 0. The record is filled again without being cleared, so the function has to write the zero
    // itself.
    st_profile_defaults(p.get(), 0);
    st_profile_serialize(p.get(), out.data(), out.size());
    EXPECT_EQ(pl[50489], 0);
}

// The record's own name decides where it is saved; the caller passes only the root. The name in
// the payload therefore has to match the one the test looks up.
TEST_F(Profiles, SaveCreatesFoldersAndLoadsBackEveryByte) {
    fx_bytes payload = fx_profile_payload("TARVEX", 9);
    fx_bytes file = fx_profile_file(payload);
    profile_ptr p = new_profile();
    ASSERT_EQ(st_profile_parse(file.data(), file.size(), p.get()), 0);
    ASSERT_EQ(st_profile_save(root.c_str(), p.get()), 0);
    fx_bytes on_disk = read_bytes(file_of("TARVEX"));
    ASSERT_EQ(on_disk.size(), 54966u);
    struct stat st;
    ASSERT_EQ(stat(file_of("TARVEX").c_str(), &st), 0);
    // Only the owner may read or write a saved profile.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    profile_ptr q = new_profile();
    ASSERT_EQ(st_profile_load(root.c_str(), "TARVEX", q.get()), 0);
    fx_bytes snap(54930), snap2(54930);
    // A snapshot takes 54930 bytes, the payload without container or descriptor.
    // st_profile_modified later compares a record with such a buffer.
    st_profile_snapshot(p.get(), snap.data());
    st_profile_snapshot(q.get(), snap2.data());
    EXPECT_EQ(snap, snap2);
    EXPECT_EQ(st_profile_modified(q.get(), snap.data()), 0);
    // A single changed action near the end of the payload has to count as a modification.
    q->pads[1].actions[0] = 7;
    EXPECT_EQ(st_profile_modified(q.get(), snap.data()), 1);
    // With no snapshot to compare against, the record counts as modified.
    EXPECT_EQ(st_profile_modified(q.get(), nullptr), 1);

    // Saving again replaces the file whole.
    ASSERT_EQ(st_profile_save(root.c_str(), q.get()), 0);
    profile_ptr r = new_profile();
    ASSERT_EQ(st_profile_load(root.c_str(), "TARVEX", r.get()), 0);
    EXPECT_EQ(r->pads[1].actions[0], 7);
    EXPECT_EQ(st_profile_status(root.c_str(), "TARVEX"), 0);
    EXPECT_EQ(st_profile_exists(root.c_str(), "TARVEX"), 1);
    EXPECT_EQ(st_profiles_exist(root.c_str()), 1);
}

// Each row writes one damaged file and checks both the code and that the record keeps its marker.
// Where the header was changed its checksum is made valid again, so the intended check gives the
// code.
TEST_F(Profiles, LoadFailuresLeaveTheRecord) {
    fx_bytes good = fx_profile_file(fx_profile_payload("P1", 1));
    struct Case {
        const char* what;
        fx_bytes bytes;
        int result;
    };
    fx_bytes total = good;
    fx_patch_u32(&total, 4, 100);
    fx_patch_u32(&total, 24, fx_profile_checksum(total.data(), 24));
    fx_bytes longer = good;
    // The parts would end at 28 + 8 + 60000, beyond the 54966 bytes of the file. That counts as
    // too short, -2, and not as damage.
    fx_patch_u32(&longer, 12, 60000);
    fx_patch_u32(&longer, 24, fx_profile_checksum(longer.data(), 24));
    fx_bytes flipped = good;
    // Byte 1000 lies in the payload, so the header is still good and the checksum of part B has to
    // catch it.
    flipped[1000] ^= 0x80;
    fx_bytes desc;
    fx_put_u32(&desc, 269);
    fx_put_u32(&desc, 1);
    const Case cases[] = {
        {"tiny", fx_bytes(27, 0), -2},
        {"total", total, -3},
        {"parts too long", longer, -2},
        {"flipped", flipped, -3},
        {"descriptor", fx_profile_container(desc, fx_profile_payload("P1", 1)), -4},
        {"small payload", fx_profile_file(fx_bytes(100, 1)), -4},
    };
    for (const Case& c : cases) {
        put_profile("P1", c.bytes);
        profile_ptr p = new_profile();
        p->name[0] = 'Z';
        EXPECT_EQ(st_profile_load(root.c_str(), "P1", p.get()), c.result) << c.what;
        EXPECT_EQ(p->name[0], 'Z') << c.what;
    }
    profile_ptr p = new_profile();
    // A profile that is not there gives -1, while a bad name or a null argument gives -5. Callers
    // can tell a missing profile from a wrong call.
    EXPECT_EQ(st_profile_load(root.c_str(), "NOPE", p.get()), -1);
    EXPECT_EQ(st_profile_load(root.c_str(), "bad/name", p.get()), -5);
    EXPECT_EQ(st_profile_load(nullptr, "P1", p.get()), -5);
    EXPECT_EQ(st_profile_load(root.c_str(), "P1", nullptr), -5);
    // A folder in place of the file.
    fx_mkdirs(root + "/P2/P2");
    EXPECT_EQ(st_profile_load(root.c_str(), "P2", p.get()), -1);
    // The folder path is the root, a slash and the name: 1021 + 3 = 1024 characters, one too many.
    // With 1020 the path is allowed, and the load fails only because no such folder exists.
    EXPECT_EQ(st_profile_load(std::string(1021, 'r').c_str(), "P2", p.get()), -5);
    EXPECT_EQ(st_profile_load(std::string(1020, 'r').c_str(), "P2", p.get()), -1);
}

TEST_F(Profiles, LongestFolderPathsLoad) {
    // The folder path's length is what limits loading: a folder of 1,023
    // characters loads even though its file path is longer; 1,024 is refused.
    const char* name = "ABCDEFGHIJKLMNO";
    std::string deep = root;
    // Leaves room for the slash and the 15-character name, so that the profile folder's path comes
    // to exactly 1,023 characters.
    const size_t want = 1023 - 16;
    while (deep.size() < want) {
        size_t rem = want - deep.size();
        deep.push_back('/');
        // Splits the path into names short enough for the file system. A full step uses 201
        // characters and is taken only if at least two remain for another slash and letter: 203
        // left becomes 2. Any smaller rest is used up in one step.
        deep.append(rem >= 203 ? 200 : rem - 1, 'd');
    }
    ASSERT_EQ(deep.size() + 1 + 15, 1023u);
    fx_bytes file = fx_profile_file(fx_profile_payload(name, 4));
    fx_mkdirs(deep + "/" + name);
    ASSERT_EQ(fx_write_file(deep + "/" + name + "/" + name, file), 1);
    profile_ptr p = new_profile();
    EXPECT_EQ(st_profile_load(deep.c_str(), name, p.get()), 0);
    EXPECT_STREQ(p->name, name);
    // One more character in the root makes the folder path 1,024 long.
    EXPECT_EQ(st_profile_load((deep + "x").c_str(), name, p.get()), -5);
    // Saving limits both paths, so this profile cannot be written back.
    EXPECT_EQ(st_profile_save(deep.c_str(), p.get()), -5);
}

TEST_F(Profiles, LinksAreRefused) {
    profile_ptr p = new_profile();
    // The defaults carry the name TARVEX, so each save below aims at exactly the path where a link
    // has been placed.
    st_profile_defaults(p.get(), 0);
    fx_bytes good = fx_profile_file(fx_profile_payload("TARVEX", 2));
    std::string outside = sandbox + "/outside.bin";
    fx_write_file(outside, good);

    // The file is a hard link to another file: not written.
    fx_mkdirs(root + "/TARVEX");
    ASSERT_EQ(link(outside.c_str(), file_of("TARVEX").c_str()), 0);
    EXPECT_EQ(st_profile_save(root.c_str(), p.get()), -2);
    // The code alone does not prove that nothing was written. The bytes at the other end of the
    // link are compared as well.
    EXPECT_EQ(read_bytes(outside), good);
    unlink(file_of("TARVEX").c_str());

    // The file is a symbolic link: neither read nor written.
    ASSERT_EQ(symlink(outside.c_str(), file_of("TARVEX").c_str()), 0);
    profile_ptr q = new_profile();
    EXPECT_EQ(st_profile_load(root.c_str(), "TARVEX", q.get()), -1);
    EXPECT_EQ(st_profile_save(root.c_str(), p.get()), -2);
    EXPECT_EQ(read_bytes(outside), good);
    unlink(file_of("TARVEX").c_str());
    // The emptied folder has to go first, or the symbolic link made next could not take its name.
    rmdir((root + "/TARVEX").c_str());

    // The profile folder is a symbolic link to a folder elsewhere.
    std::string elsewhere = sandbox + "/elsewhere";
    fx_mkdirs(elsewhere);
    fx_write_file(elsewhere + "/TARVEX", good);
    ASSERT_EQ(symlink(elsewhere.c_str(), (root + "/TARVEX").c_str()), 0);
    EXPECT_EQ(st_profile_load(root.c_str(), "TARVEX", q.get()), -1);
    EXPECT_EQ(st_profile_save(root.c_str(), p.get()), -2);
    EXPECT_EQ(st_profile_status(root.c_str(), "TARVEX"), -2);
    // Following the link here would remove a file outside the root, so the delete is refused and
    // the file's content is checked afterwards.
    EXPECT_EQ(st_profile_delete(root.c_str(), "TARVEX"), -2);
    EXPECT_EQ(read_bytes(elsewhere + "/TARVEX"), good);
}

TEST_F(Profiles, NamesPathsStatusAndDelete) {
    struct Case {
        const char* name;
        int valid;
    };
    // Names hold 1 to 15 bytes, so 15 digits pass and 16 do not. A space is allowed inside but not
    // at the end. Separators, wildcards, control characters and 0x7F are refused, while bytes
    // above 0x7F, as in UTF-8 text, are accepted.
    const Case names[] = {{"TARVEX", 1}, {"a", 1}, {"123456789012345", 1}, {"1234567890123456", 0}, {"", 0},
                          {"con.", 0},   {"a b ", 0}, {"a b", 1}, {"a/b", 0}, {"a\\b", 0}, {"a:b", 0},
                          {"a*", 0},     {"a?", 0},   {"\"a", 0}, {"<a", 0}, {"a>", 0}, {"a|b", 0},
                          {"a\x1f", 0},  {"a\x7f", 0}, {"..", 0}, {"caf\xc3\xa9", 1}};
    for (const Case& c : names) EXPECT_EQ(st_profile_name_valid(c.name), c.valid) << c.name;
    EXPECT_EQ(st_profile_name_valid(nullptr), 0);

    char buf[64];
    EXPECT_EQ(st_profile_path("/r", "P", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/r/P/P");
    // "/r/P/P" has six characters and needs a seventh byte for its NUL.
    EXPECT_EQ(st_profile_path("/r", "P", buf, 6), -5);
    EXPECT_EQ(st_profile_path("/r", "..", buf, sizeof buf), -5);

    EXPECT_EQ(st_profiles_exist(root.c_str()), 0);
    EXPECT_EQ(st_profile_status(root.c_str(), "A"), -1);
    fx_mkdirs(root + "/A");
    EXPECT_EQ(st_profile_status(root.c_str(), "A"), -1);  // empty folder
    // Any profile folder under the root is enough here, even an empty one whose own status is
    // still -1.
    EXPECT_EQ(st_profiles_exist(root.c_str()), 1);
    fx_write_file(root + "/A/A", "x", 1);
    fx_write_file(root + "/A/extra", "y", 1);
    EXPECT_EQ(st_profile_status(root.c_str(), "A"), 0);
    EXPECT_EQ(st_profile_exists(root.c_str(), "A"), 1);
    EXPECT_EQ(st_profile_status(root.c_str(), "a:"), -5);
    fx_write_file(root + "/F", "x", 1);
    // A plain file where the profile's folder should be gives -2, not the -1 for a missing
    // profile.
    EXPECT_EQ(st_profile_status(root.c_str(), "F"), -2);

    // The folder is removed with the extra file in it, not only the profile's own file.
    EXPECT_EQ(st_profile_delete(root.c_str(), "A"), 0);
    EXPECT_EQ(access((root + "/A").c_str(), F_OK), -1);
    EXPECT_EQ(st_profile_delete(root.c_str(), "A"), -1);
    EXPECT_EQ(st_profile_delete(root.c_str(), "F"), -2);
    fx_mkdirs(root + "/B/sub");
    // A folder inside the profile folder stops the delete with -2.
    EXPECT_EQ(st_profile_delete(root.c_str(), "B"), -2);
    EXPECT_EQ(st_profile_delete(root.c_str(), "a|"), -5);
}

TEST(ProfileHelpers, ModesInputsAndMasks) {
    profile_ptr p = new_profile();
    st_profile_defaults(p.get(), 0);
    EXPECT_EQ(st_save_mode(p.get()), 1);
    struct Step {
        int direction, allow, mode;
    };
    // Starts from mode 1, and each step goes on from the one before. Modes run in a ring of 0, 1
    // and 2, and with allow at 0 mode 1 is passed over: forward from 0 leads to 2, and backward
    // from 2 leads to 0.
    const Step steps[] = {{1, 1, 2}, {1, 1, 0}, {1, 0, 2}, {-1, 1, 1}, {-1, 1, 0}, {-1, 0, 2}, {-1, 0, 0}};
    for (const Step& s : steps) {
        EXPECT_EQ(st_save_cycle(p.get(), s.direction, s.allow), s.mode);
        EXPECT_EQ(st_save_mode(p.get()), s.mode);
        // The two flags hold the mode: both set for 1, only save_flag_b for 2 and neither for 0.
        EXPECT_EQ(p->save_flag_a, s.mode == 1);
        EXPECT_EQ(p->save_flag_b, s.mode == 1 || s.mode == 2);
    }
    uint8_t g[16] = {0};
    // An all-zero guid must not match, although the pads of a default record hold zero guids too.
    // It would otherwise find the first unused pad.
    EXPECT_EQ(st_input_find(p.get(), g), -1);
    g[3] = 7;
    EXPECT_EQ(st_input_find(p.get(), g), -1);
    memcpy(p->pads[4].guid, g, 16);
    EXPECT_EQ(st_input_find(p.get(), g), 4);

    // Bit 0 of an entry's flags puts its id into the first mask and bit 1 puts it into the second,
    // so id 26 with flags 3 appears in both. Ids run from 0 to 26. The entries left at zero have
    // no flags and add nothing.
    st_music_entry e[27] = {};
    e[0] = {3, 1};
    e[1] = {26, 3};
    e[2] = {27, 3};  // out of range
    e[3] = {5, 2};
    uint32_t a = 0, b = 0;
    st_sonra_masks(e, &a, &b);
    EXPECT_EQ(a, (1u << 3) | (1u << 26));
    EXPECT_EQ(b, (1u << 26) | (1u << 5));
    // Either mask may be left out by passing null.
    st_sonra_masks(e, nullptr, &b);
}

TEST_F(Profiles, FileLoadAgreesWithBufferParse) {
    // Reading a file in blocks must accept and refuse exactly what the
    // buffer parser does, with the same codes and the same record.
    const fx_bytes good = fx_profile_file(fx_profile_payload("P1", 7));
    // Patches header words, seals the header again and only then cuts the file to keep bytes. The
    // checksum is therefore right for the header, and the parsers get as far as the sizes and
    // parts.
    auto with_header = [&](std::initializer_list<std::pair<size_t, uint32_t>> fields, size_t keep) {
        fx_bytes b = good;
        for (const auto& f : fields) fx_patch_u32(&b, f.first, f.second);
        fx_patch_u32(&b, 24, fx_profile_checksum(b.data(), 24));
        b.resize(keep);
        return b;
    };
    // Ten bytes follow the parts and the total counts them, so the header agrees with the file
    // size though not with the end of part B.
    fx_bytes trailing = good;
    trailing.resize(good.size() + 10, 0xEE);
    fx_patch_u32(&trailing, 4, (uint32_t)trailing.size());
    fx_patch_u32(&trailing, 24, fx_profile_checksum(trailing.data(), 24));
    fx_bytes tail_flip = good;
    tail_flip.back() ^= 1;
    fx_bytes desc_flip = good;
    desc_flip[28] ^= 1;
    fx_bytes small_a;
    fx_put_u32(&small_a, 269);
    // No result codes are listed, because the buffer parser is the reference. The header-only row
    // can store 0 for both part checksums, since that is the checksum of an empty part.
    const struct {
        const char* what;
        fx_bytes bytes;
    } cases[] = {
        {"good", good},
        {"28 bytes", fx_bytes(good.begin(), good.begin() + 28)},
        {"header only, sizes fit", with_header({{4, 28}, {8, 0}, {12, 0}, {16, 0}, {20, 0}}, 28)},
        {"cut short", fx_bytes(good.begin(), good.end() - 1)},
        {"total one more", with_header({{4, (uint32_t)good.size() + 1}}, good.size())},
        {"size A huge", with_header({{8, 0xFFFFFFFFu}}, good.size())},
        {"size B huge", with_header({{12, 0xFFFFFFF0u}}, good.size())},
        {"size B short", with_header({{12, 54929}}, good.size())},
        {"trailing bytes", trailing},
        {"last byte", tail_flip},
        {"descriptor byte", desc_flip},
        {"part A of 4", fx_profile_container(small_a, fx_profile_payload("P1", 7))},
        {"empty parts", fx_profile_container(fx_bytes(), fx_bytes())},
    };
    for (const auto& c : cases) {
        put_profile("P1", c.bytes);
        profile_ptr from_file = new_profile(), from_buf = new_profile();
        // Both records start with the same filler, so the comparison of whole records also covers
        // padding and shows that a refused file changes nothing in either.
        memset(from_file.get(), 0x33, sizeof(save_profile));
        memset(from_buf.get(), 0x33, sizeof(save_profile));
        int rf = st_profile_load(root.c_str(), "P1", from_file.get());
        int rb = st_profile_parse(c.bytes.data(), c.bytes.size(), from_buf.get());
        EXPECT_EQ(rf, rb) << c.what;
        EXPECT_EQ(memcmp(from_file.get(), from_buf.get(), sizeof(save_profile)), 0) << c.what;
    }
}
