// Name hashes (against a short Python reference), colour arithmetic and
// UTF-8 of the front-end toolkit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/fqui_util.h"

namespace {

TEST(FqHash, PinnedValues) {
    // The hash starts at 0xFFFFFFFF and takes h * 33 + c for each byte, modulo 2^32. The start
    // value acts as -1, so "A" gives -33 + 65 = 32, or 0x20; then "B" gives 32 * 33 + 66 = 1122
    // and "C" gives 1122 * 33 + 67 = 37093, or 0x90E5.
    EXPECT_EQ(fq_hash_upper(""), 0xFFFFFFFFu);
    EXPECT_EQ(fq_hash_upper("a"), 0x00000020u);
    EXPECT_EQ(fq_hash_upper("A"), 0x00000020u);
    EXPECT_EQ(fq_hash_upper("abc"), 0x000090E5u);
    EXPECT_EQ(fq_hash_upper("aBc"), 0x000090E5u);
    EXPECT_EQ(fq_hash("abc"), 0x00011D45u);
    EXPECT_EQ(fq_hash("ABC"), 0x000090E5u);
    // The game's own keys as other parts of the data name them.
    EXPECT_EQ(fq_hash_upper("OK"), 0x00000639u);
    EXPECT_EQ(fq_hash_upper("CANCEL"), 0x541389E5u);
    // Only a to z fold: bytes above 0x7F and punctuation stay.
    EXPECT_NE(fq_hash_upper("\xe9"), fq_hash_upper("\xc9"));
    // The length decides where fq_hash_n stops, so the zero byte is hashed too: it adds nothing
    // but still multiplies by 33, hence the two factors in a row.
    EXPECT_EQ(fq_hash_n("ab\0c", 4), ((0xFFFFFFFFu * 33 + 'a') * 33 + 'b') * 33 * 33 + 'c');
    EXPECT_EQ(fq_hash_n(nullptr, 0), 0xFFFFFFFFu);
}

// The recurrence written once more in Python: every name hashes the same.
TEST(FqHash, AgreesWithAPythonReference) {
    const std::vector<std::string> names = {"K9_Menu_Box", "conduitmditc_tt21i", "PS2_TRIANGLE", "UI_pause.vrn",
                                            "x", "Header_text", "ScrollBar_Arrow_2", "a long name with spaces 123"};
    std::string script = "import sys\nfor n in sys.argv[1:]:\n h=0xFFFFFFFF\n for c in n.encode():\n"
                         "  c = c-32 if 97<=c<=122 else c\n  h=(h*33+c)&0xFFFFFFFF\n print('%08x' % h)\n";
    // The shell receives the script inside double quotes and each name inside single quotes. The
    // script must therefore hold no double quote, dollar sign or backquote, and no name may hold
    // an apostrophe.
    std::string cmd = "/usr/bin/python3 -c \"" + script + "\"";
    for (const std::string& n : names) cmd += " '" + n + "'";
    // popen succeeds once the shell starts, so a missing interpreter shows up later, as fgets
    // finding no line.
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // Python prints one line of eight hex digits per argument in argument order, so lines and
    // names are matched by position.
    for (const std::string& n : names) {
        char line[32] = "";
        ASSERT_NE(fgets(line, sizeof line, p), nullptr) << n;
        EXPECT_EQ(strtoul(line, nullptr, 16), fq_hash_upper(n.c_str())) << n;
    }
    EXPECT_EQ(pclose(p), 0);
}

TEST(FqHash, TextureKeyOfAPath) {
    struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"dir/abc.tga", "abc"},       {"C:\\art\\abc.tga", "abc"}, {"a/b\\abc.tga", "abc"},
        {"abc.tar.gz", "abc.tar"},    {"ABC", "abc"},              {"x/.hidden", ""},
        {"FRONTEND\\Textures\\FE_Sample_Panel.tga", "FE_SAMPLE_PANEL"},
    };
    // The key drops everything up to the last slash of either kind and everything from the last
    // dot on, then hashes without regard to case. "x/.hidden" leaves nothing, so it gets the hash
    // of an empty name, as do the empty and null paths below.
    for (const auto& c : cases) EXPECT_EQ(fq_texture_key(c.path), fq_hash_upper(c.name)) << c.path;
    EXPECT_EQ(fq_texture_key(""), 0xFFFFFFFFu);
    EXPECT_EQ(fq_texture_key("dir/"), 0xFFFFFFFFu);
    EXPECT_EQ(fq_texture_key(nullptr), 0xFFFFFFFFu);
}

TEST(FqColor, ClampMulLerpAlpha) {
    EXPECT_EQ(fq_clamp8(254.5f), 255);
    EXPECT_EQ(fq_clamp8(-0.4f), 0);
    EXPECT_EQ(fq_clamp8(127.49f), 127);
    EXPECT_EQ(fq_clamp8(1e9f), 255);
    // NaN compares false with every bound, so a plain range check would let it through to an
    // undefined integer conversion.
    EXPECT_EQ(fq_clamp8(std::nanf("")), 0);
    for (uint32_t c : {0x00000000u, 0x80402010u, 0xFFFFFFFFu, 0x12345678u}) EXPECT_EQ(fq_color_mul(0xFFFFFFFFu, c), c);
    // Each channel is multiplied as a fraction of 255: 128 * 128 / 255 is 64.25, which becomes 64,
    // or 0x40.
    EXPECT_EQ(fq_color_mul(0x80808080u, 0x80808080u), 0x40404040u);
    EXPECT_EQ(fq_color_mul(0x000000FFu, 0x00000001u), 0x00000001u);
    uint32_t a = 0x10203040u, b = 0xF0E0D0C0u;
    // The position is clamped to 0 to 1, so values outside return an end colour unchanged.
    EXPECT_EQ(fq_color_lerp(a, b, 2.0f), b);
    EXPECT_EQ(fq_color_lerp(a, b, -1.0f), a);
    EXPECT_EQ(fq_color_lerp(0x00000000u, 0x000000FFu, 0.5f), 0x00000080u);  // 127.5 rounds up
    // Only the top byte is scaled: 128 * 0.5 = 64, or 0x40. The factor is clamped as well, so 3.0
    // cannot raise the alpha.
    EXPECT_EQ(fq_color_alpha(0x80112233u, 0.5f), 0x40112233u);
    EXPECT_EQ(fq_color_alpha(0x80112233u, 3.0f), 0x80112233u);
    EXPECT_EQ(fq_color_alpha(0x80112233u, -1.0f), 0x00112233u);
}

TEST(FqUtf8, EncodeLengthsAndLayout) {
    struct {
        uint32_t cp;
        std::string bytes;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x2019, "\xE2\x80\x99"},
        {0xD800, "\xED\xA0\x80"},  // nothing is validated
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
    };
    // The rows sit on both sides of each length change: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
    // 0x10000. For 0xE9 the upper bits give 0xC0 + 3 and the low six give 0x80 + 0x29, so the
    // bytes are C3 A9.
    for (const auto& c : cases) {
        char out[8] = {};
        int n = fq_utf8_encode(c.cp, out);
        EXPECT_EQ(std::string(out, (size_t)n), c.bytes) << std::hex << c.cp;
    }
}

TEST(FqUtf8, NextDecodesAndRecovers) {
    struct {
        std::string text;
        std::vector<uint32_t> cps;
    } cases[] = {
        {"A\xC3\xA9\xE2\x80\x99\xF0\x9F\x98\x80", {0x41, 0xE9, 0x2019, 0x1F600}},
        {"\xC3\x28", {0xFFFD, 0x28}},      // bad continuation: the cursor stays on it
        {"\x80\x41", {0xFFFD, 0x41}},      // stray continuation byte
        {"\xFF\xFE", {0xFFFD, 0xFFFD}},    // no lead byte at all
        {"\xC0\x80", {0x00}},              // overlong forms pass: an overlong zero ends nothing here
        {"\xED\xA0\x80", {0xD800}},        // surrogates pass
        {"\xE2\x80", {0xFFFD}},            // cut short by the terminator
    };
    for (const auto& c : cases) {
        const char* p = c.text.c_str();
        std::vector<uint32_t> got;
        // No case yields more than four code points, so 16 rounds are plenty and still end the
        // loop if the cursor gets stuck.
        for (int guard = 0; guard < 16; guard++) {
            const char* before = p;
            uint32_t cp = fq_utf8_next(&p);
            // A zero alone does not mean the end, because C0 80 also decodes to zero. The end is a
            // zero that leaves the cursor where it was.
            if (cp == 0 && p == before) break;
            got.push_back(cp);
        }
        EXPECT_EQ(got, c.cps) << c.text;
    }
    const char* end = "";
    EXPECT_EQ(fq_utf8_next(&end), 0u);
    EXPECT_EQ(*end, 0);
}

TEST(FqErr, BoundedAndTerminated) {
    char buf[8];
    memset(buf, 'x', sizeof buf);
    fq_err_set(buf, sizeof buf, "%s", "a very long message");
    // Eight bytes hold seven characters and the terminator. The 'x' fill would show if the
    // terminator were missing.
    EXPECT_STREQ(buf, "a very ");
    fq_err_set(nullptr, 10, "%s", "x");  // nothing to write into
    char one[1] = {'z'};
    // With size 0 even a terminator would be out of bounds, so the byte must stay as it was.
    fq_err_set(one, 0, "%s", "x");
    EXPECT_EQ(one[0], 'z');
}

}  // namespace
