// Screen packages: a package with every kind of object, script and message
// program read back field by field, the stream nesting and compression
// rules, and every error the parser names (each leaving the record empty).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fx_compress.h"
#include "fx_fqui.h"
#include "ui/fqui_util.h"
#include "ui/fqui_vrn.h"

namespace {

// Holds the outcome of one parse and frees the package when it goes out of scope. There is no
// constructor, so pkg is indeterminate until parse has run; each instance has to go through parse
// before it is destroyed.
struct parsed {
    int ok;
    fq_package pkg;
    std::string err;
    ~parsed() { fq_vrn_free(&pkg); }
};

// Runs the parser on a private copy of the input that is destroyed on return. The tests read
// strings and arrays from the package afterwards, so the package must own them and may not point
// into the input.
void parse(const fx_bytes& in, parsed* p) {
    fx_bytes copy(in);
    char err[160];
    // The buffer starts without a terminator, so the parser has to write one even on success,
    // where the tests expect an empty message.
    memset(err, 'x', sizeof err);
    memset(&p->pkg, 0x5A, sizeof p->pkg);  // the parser clears it
    // An empty input is passed as a null pointer with length 0, which the parser must accept
    // without reading.
    p->ok = fq_vrn_parse(copy.empty() ? nullptr : copy.data(), copy.size(), &p->pkg, err, sizeof err);
    p->err = err;
    if (!p->ok) {
        fq_package zero;
        // memset clears padding bytes too, which matters because the whole records are compared
        // with memcmp.
        memset(&zero, 0, sizeof zero);
        EXPECT_EQ(memcmp(&p->pkg, &zero, sizeof zero), 0) << "a failed parse leaves the record cleared";
    }
}

fx_bytes root_of(const fx_bytes& children) {
    fx_bytes out;
    fx_vrn_chunk(&out, "Vrn\xE7", children);
    return out;
}

// Builds a PkHd chunk: four words, the two string lengths at bytes 16 and 20, then both strings
// back to back from byte 24. The strings carry no terminators, so the lengths alone separate them.
fx_bytes pkhd(const std::string& name, const std::string& file) {
    fx_bytes hd;
    for (uint32_t w : {11u, 22u, 33u, 44u}) fx_put_u32(&hd, w);
    fx_put_u32(&hd, (uint32_t)name.size());
    fx_put_u32(&hd, (uint32_t)file.size());
    fx_put_bytes(&hd, name.data(), name.size());
    fx_put_bytes(&hd, file.data(), file.size());
    fx_bytes c;
    fx_vrn_chunk(&c, "PkHd", hd);
    return c;
}

// A root holding one object with the given ObjD tags and extra chunks.
fx_bytes one_object(const fx_bytes& objd, const fx_bytes& more = {}) {
    fx_bytes fob;
    // The ObjD chunk is written even when objd is empty, so a caller that cares only about scripts
    // passes {} and puts the Scrp chunk in more, which lands beside ObjD inside the same FOb.
    fx_vrn_chunk(&fob, "ObjD", objd);
    fx_put_bytes(&fob, more.data(), more.size());
    fx_bytes obj;
    fx_vrn_chunk(&obj, "FOb\xEA", fob);
    fx_bytes root = pkhd("P", "p.fng");
    fx_vrn_chunk(&root, "Obj\xCC", obj);
    return root_of(root);
}

// Describes the package that several tests share: an image object, and a text object that is its
// child and carries a script and a response. The field test compares against these literals, so a
// value changed here must be changed there too.
fx_vrn_package full_package() {
    fx_vrn_package p;
    p.name = "UI_Test.vrn";
    p.file = "UI_Test.fng";
    p.resources = {{7, "(Untextured)", 1}, {8, "Textures\\Panel.tga", 1}, {9, "Fonts\\face.fnt", 2}};
    fx_vrn_object img;
    img.type = 1;
    img.guid = 0xA1;
    img.name_hash = fq_hash_upper("Image");
    img.flags = 0x10000001;
    img.resource = 1;
    // The four channels all differ, so a swapped pair cannot go unnoticed. The stored order is
    // blue, green, red, alpha, which makes red 30 and blue 10 when read back.
    int32_t c[4] = {10, 20, 30, 40};
    memcpy(img.bgra, c, sizeof c);
    float pos[3] = {1.5f, -2.5f, 3.0f}, sz[3] = {64, 32, 1};
    memcpy(img.position, pos, sizeof pos);
    memcpy(img.size, sz, sizeof sz);
    img.texrect[0] = 0.25f;
    fx_vrn_object txt;
    txt.type = 2;
    txt.guid = 0xA2;
    txt.parent = 0xA1;
    txt.resource = 2;
    // The accented letter fits one 16-bit unit, while the last character lies above 0xFFFF and
    // needs a surrogate pair, so both ways through the text decoder are used.
    txt.text = "Caf\xC3\xA9 \xF0\x9F\x98\x80";
    txt.string_key = fq_hash_upper("TITLE");
    txt.justify = 5;
    txt.wrap = 300;
    txt.leading = -3;
    fx_vrn_script s;
    s.id = fq_hash_upper("Intro");
    s.length = 1000;
    s.flags = 1;
    s.chained = fq_hash_upper("Loop");
    fx_vrn_track colour;
    colour.type = 6;
    colour.has_base = true;
    colour.base[0] = 1, colour.base[1] = 2, colour.base[2] = 3, colour.base[3] = 4;
    // The second key goes outside 0 to 255 on purpose: 300 and -5 must come back as they are,
    // since key values are not clamped on reading as object colours are.
    colour.keys = {{0, {10, 20, 30, 40}}, {500, {300, -5, 0, 255}}};
    // This track names no property, so the reader has to work one out from its place in the
    // script.
    fx_vrn_track position;
    position.type = 4;
    position.keys = {{250, {1.5f, 2.5f, -3.5f}}};
    // This track names its property, 33, which must win over the one its place would give. The
    // length 0x123456 takes three bytes, so a reader that kept only 16 bits would return 0x3456.
    fx_vrn_track aimed;
    aimed.type = 2;
    aimed.prop = 33;
    aimed.flags = 1;
    aimed.length = 0x123456;
    aimed.keys = {{10, {0.5f}}};
    s.tracks = {colour, position, aimed};
    s.events = {{fq_hash_upper("Done"), 0xA2, 1000}, {fq_hash_upper("Half"), 0, 500}};
    txt.scripts.push_back(s);
    // The second command has an empty text, which is read back as a null pointer and not as an
    // empty string.
    txt.responses.push_back({fq_hash_upper("Activate"), {{258, 1, 0xA1, "Intro"}, {1280, 2, 3, ""}}});
    p.objects = {img, txt};
    // This response belongs to the package itself and must not end up among those of the text
    // object.
    p.responses.push_back({fq_hash_upper("Init"), {{0, 0, 0, "x"}}});
    return p;
}

TEST(FqVrn, ReadsEveryFieldOfAPackage) {
    parsed r;
    parse(fx_vrn_root(full_package()), &r);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.err, "");
    const fq_package& p = r.pkg;
    EXPECT_STREQ(p.name, "UI_Test.vrn");
    EXPECT_STREQ(p.file_name, "UI_Test.fng");
    EXPECT_EQ(p.header[0], 1u);
    EXPECT_EQ(p.header[4], 11u);  // name length
    ASSERT_EQ(p.resource_count, 3u);
    EXPECT_STREQ(p.resources[0].name, "(Untextured)");
    EXPECT_EQ(p.resources[1].id, 8u);
    EXPECT_STREQ(p.resources[1].name, "Textures\\Panel.tga");
    EXPECT_EQ(p.resources[2].type, 2u);
    ASSERT_EQ(p.response_count, 1);
    EXPECT_STREQ(p.responses[0].commands[0].text, "x");

    ASSERT_EQ(p.object_count, 2);
    const fq_object& img = p.objects[0];
    EXPECT_EQ(img.type, 1u);
    EXPECT_EQ(img.guid, 0xA1u);
    EXPECT_EQ(img.name_hash, fq_hash_upper("Image"));
    EXPECT_EQ(img.flags, 0x10000001u);
    EXPECT_EQ(img.resource, 1);
    EXPECT_EQ(img.has_parent, 0);
    const uint8_t rgba[4] = {30, 20, 10, 40};  // stored blue, green, red, alpha
    EXPECT_EQ(memcmp(img.color, rgba, 4), 0);
    EXPECT_FLOAT_EQ(img.position[0], 1.5f);
    EXPECT_FLOAT_EQ(img.position[1], -2.5f);
    EXPECT_FLOAT_EQ(img.size[0], 64.0f);
    EXPECT_FLOAT_EQ(img.rotation[3], 1.0f);
    EXPECT_EQ(img.has_texrect, 1);
    EXPECT_FLOAT_EQ(img.texrect[0], 0.25f);
    EXPECT_EQ(img.has_text, 0);
    EXPECT_EQ(img.text, nullptr);

    const fq_object& txt = p.objects[1];
    EXPECT_EQ(txt.has_parent, 1);
    EXPECT_EQ(txt.parent_guid, 0xA1u);
    EXPECT_EQ(txt.has_text, 1);
    EXPECT_STREQ(txt.text, "Caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(txt.has_string_key, 1);
    EXPECT_EQ(txt.string_key, fq_hash_upper("TITLE"));
    EXPECT_EQ(txt.justify, 5u);
    EXPECT_EQ(txt.wrap, 300u);
    EXPECT_EQ(txt.leading, -3);
    ASSERT_EQ(txt.script_count, 1);
    const fq_script& s = txt.scripts[0];
    EXPECT_EQ(s.id, fq_hash_upper("Intro"));
    EXPECT_EQ(s.length, 1000u);
    EXPECT_EQ(s.flags, 1u);
    EXPECT_EQ(s.chained, 1);
    EXPECT_EQ(s.chained_id, fq_hash_upper("Loop"));
    ASSERT_EQ(s.track_count, 3);
    const fq_track& c = s.tracks[0];
    // The first track gives no property and gets 0 from its position.
    EXPECT_EQ(c.prop, 0u);
    EXPECT_EQ(c.value_size, 16);
    ASSERT_EQ(c.has_base, 1);
    // The base value is held in the form of a key whose time is -1, apart from the ordinary keys,
    // so key_count stays 2.
    EXPECT_EQ(c.base.time, -1);
    // Colours are stored blue, green, red, alpha and held red, green, blue, alpha.
    EXPECT_FLOAT_EQ(c.base.value[0], 3);
    EXPECT_FLOAT_EQ(c.base.value[2], 1);
    ASSERT_EQ(c.key_count, 2);
    EXPECT_EQ(c.keys[1].time, 500);
    // The second key was stored as 300, -5, 0, 255. Red is the third stored number and blue the
    // first, so 0 comes out first and 300 third.
    EXPECT_FLOAT_EQ(c.keys[1].value[0], 0);  // not clamped here
    EXPECT_FLOAT_EQ(c.keys[1].value[1], -5);
    EXPECT_FLOAT_EQ(c.keys[1].value[2], 300);
    EXPECT_EQ(s.tracks[1].prop, 4u);  // second track: pivot
    EXPECT_FLOAT_EQ(s.tracks[1].keys[0].value[2], -3.5f);
    // A type 4 value has three floats; the unused fourth place must read as zero.
    EXPECT_FLOAT_EQ(s.tracks[1].keys[0].value[3], 0.0f);
    EXPECT_EQ(s.tracks[2].prop, 33u);
    EXPECT_EQ(s.tracks[2].flags, 1);
    EXPECT_EQ(s.tracks[2].length, 0x123456u);
    ASSERT_EQ(s.event_count, 2);
    EXPECT_EQ(s.events[0].target, 0xA2u);
    EXPECT_EQ(s.events[1].time, 500u);
    ASSERT_EQ(txt.response_count, 1);
    ASSERT_EQ(txt.responses[0].command_count, 2);
    EXPECT_EQ(txt.responses[0].commands[0].code, 258u);
    EXPECT_EQ(txt.responses[0].commands[0].target, 0xA1u);
    EXPECT_STREQ(txt.responses[0].commands[0].text, "Intro");
    EXPECT_EQ(txt.responses[0].commands[1].text, nullptr);

    // The result points into the package's own object array, so it lives no longer than the
    // package does. An unknown guid gives null.
    EXPECT_EQ(fq_vrn_find_guid(&r.pkg, 0xA2), &r.pkg.objects[1]);
    EXPECT_EQ(fq_vrn_find_guid(&r.pkg, 0xBEEF), nullptr);
}

TEST(FqVrn, CompressedAndNestedStreams) {
    fx_bytes root = fx_vrn_root(full_package());
    // The bare root, parsed without any wrapper, serves as the reference for all wrapped forms
    // below.
    parsed plain;
    parse(root, &plain);
    ASSERT_TRUE(plain.ok);
    for (int codec : {0, 1, 2})
        for (bool hashed : {false, true}) {
            parsed r;
            parse(fx_vrn_package_chunk(root, hashed, codec), &r);
            ASSERT_TRUE(r.ok) << r.err << " codec " << codec;
            EXPECT_EQ(r.pkg.object_count, plain.pkg.object_count);
            EXPECT_STREQ(r.pkg.objects[1].text, plain.pkg.objects[1].text);
        }
    // Four package chunks around the root are entered, a fifth is not.
    fx_bytes nested = root;
    // Each pass adds one more wrapper to the stream of the pass before. Plain and hashed chunks
    // alternate, and the third layer uses codec 1, so the depth has to be counted through a
    // compressed layer as well.
    for (int depth = 1; depth <= 5; depth++) {
        nested = fx_vrn_package_chunk(nested, depth % 2 == 0, depth == 3 ? 1 : 0);
        parsed r;
        parse(nested, &r);
        EXPECT_EQ(r.ok, depth <= 4 ? 1 : 0) << depth;
        if (depth == 5) {
            // Exceeding the depth has no message of its own: the fifth wrapper is passed over, and
            // the search ends as if there were no root.
            EXPECT_EQ(r.err, "vrn: no package root chunk found");
        }
    }
    // A root after other chunks, and a second root that is never read.
    fx_bytes two;
    // The parser must skip a chunk with an unknown id by its size. The payload of five bytes
    // leaves the root at an offset that is not a multiple of four.
    fx_chunk(&two, 0x12345678u, fx_bytes(5, 1));
    fx_put_bytes(&two, root.data(), root.size());
    // Three bytes cannot hold a chunk header, so reading this root would fail the parse. Success
    // therefore shows that the parser stops after the first root.
    fx_bytes broken = root_of(fx_bytes(3, 0xFF));
    fx_put_bytes(&two, broken.data(), broken.size());
    parsed r;
    parse(two, &r);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.pkg.object_count, 2);
}

// Compressed chunks nested in a package may decode to 64 MiB in all: past
// that the parse fails before decoding, however the bytes are spread.
TEST(FqVrn, NestedCompressedChunksAreBoundedInAll) {
    // Packs a short stream into a package chunk that decodes to total bytes, so large decoded
    // sizes cost almost no input.
    auto squeezed = [](const fx_bytes& stream, uint32_t total) {
        fx_bytes c;
        fx_chunk(&c, FQ_VRN_PACKAGE_CHUNK, fx_huff_padded(stream, total));
        return c;
    };
    fx_bytes root = fx_vrn_root(full_package());
    fx_bytes zeros(8, 0);  // id-0 chunks, then repeats of the last zero
    struct {
        const char* what;
        std::vector<uint32_t> fillers;  // decoded sizes of the chunks before the root's
        // The limit applies to the sum: two fillers and the root's chunk make 60 MiB and pass,
        // three fillers and the root's chunk make 80 MiB and fail, although each chunk alone is
        // only 20 MiB.
        uint32_t root_total;
        int ok;
    } cases[] = {
        {"one chunk at the limit", {}, FQ_VRN_MAX_DECODED, 1},
        {"one chunk past it", {}, FQ_VRN_MAX_DECODED + 1u, 0},
        {"three chunks within it", {20u << 20, 20u << 20}, 20u << 20, 1},
        {"four chunks past it", {20u << 20, 20u << 20, 20u << 20}, 20u << 20, 0},
    };
    for (const auto& c : cases) {
        fx_bytes s;
        for (uint32_t n : c.fillers) {
            fx_bytes f = squeezed(zeros, n);
            fx_put_bytes(&s, f.data(), f.size());
        }
        // The root goes last, so every filler has already been counted when its chunk is reached.
        fx_bytes last = squeezed(root, c.root_total);
        fx_put_bytes(&s, last.data(), last.size());
        // Confirms that the input stays tiny, so the length of the file cannot serve as a measure
        // of what it decodes to.
        EXPECT_LT(s.size(), 4096u) << c.what;
        parsed r;
        parse(s, &r);
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.err;
        if (!c.ok) EXPECT_EQ(r.err, "vrn: compressed packages decode past the limit") << c.what;
        else EXPECT_EQ(r.pkg.object_count, 2) << c.what;
    }
}

TEST(FqVrn, ErrorsAreNamedAndLeaveNothing) {
    // Makes one tag with n zero bytes of payload. The cases use it to go just below a tag's
    // minimum, such as 15 bytes for "OP" and "Sh".
    auto tags = [](const char* tag, size_t n) {
        fx_bytes t;
        fx_vrn_tag(&t, tag, fx_bytes(n, 0));
        return t;
    };
    auto script = [](const fx_bytes& t) {
        fx_bytes c;
        fx_vrn_chunk(&c, "Scrp", t);
        return c;
    };
    // Makes an FI tag of exactly eight bytes, one more than the case that is refused as short.
    // Only the value type and value size are set, so the cases can vary these two alone.
    auto fi = [](uint8_t type, uint8_t size) {
        fx_bytes t;
        uint8_t d[8] = {type, size, 0, 0, 0, 0, 0, 0};
        fx_vrn_tag(&t, "FI", d, 8);
        return t;
    };
    auto cat = [](fx_bytes a, const fx_bytes& b) {
        fx_put_bytes(&a, b.data(), b.size());
        return a;
    };
    // One literal cannot fill the 40 bytes asked for, so the decoder runs out of input. The
    // expected message shows that its text is passed on behind the parser's own prefix.
    fx_bytes bad_jdlz = fx_jdlz_build({{FX_JDLZ_LITERAL, 1, 0, 0}}, 40);
    fx_bytes compressed_bad;
    fx_chunk(&compressed_bad, 0x00030203u, bad_jdlz);
    fx_bytes short_hashed;
    fx_chunk(&short_hashed, 0x00030210u, fx_bytes(3, 0));
    // A complete header, four id bytes and a size of 200, with no payload behind it.
    fx_bytes overrun = {1, 2, 3, 4, 200, 0, 0, 0};
    fx_bytes rsrq_short;
    {
        fx_bytes res, rq;
        fx_vrn_chunk(&res, "RsRq", fx_bytes(3, 0));
        fx_vrn_chunk(&rq, "Res\xCC", res);
        rsrq_short = root_of(cat(pkhd("P", ""), rq));
    }
    fx_bytes rsrq_count;
    {
        fx_bytes rows;
        // A row takes 24 bytes, so a count of 2 needs 48 bytes after the count, and only 40 are
        // there.
        fx_put_u32(&rows, 2);
        fx_put_zeros(&rows, 40);
        fx_bytes res, rq;
        fx_vrn_chunk(&res, "RsRq", rows);
        fx_vrn_chunk(&rq, "Res\xCC", res);
        rsrq_count = root_of(cat(pkhd("P", ""), rq));
    }
    fx_bytes pkhd_short, pkhd_names;
    // The fixed part of PkHd is 24 bytes, so 23 is the longest header that is still too short.
    fx_vrn_chunk(&pkhd_short, "PkHd", fx_bytes(23, 0));
    {
        fx_bytes hd(24, 0);
        hd[16] = 5;
        hd[20] = 2;
        fx_put_bytes(&hd, "abcdef", 6);  // 5 + 2 = 7 bytes of names, 6 present
        fx_vrn_chunk(&pkhd_names, "PkHd", hd);
    }
    fx_bytes res_overrun, obj_overrun, fob_overrun, root_overrun;
    // Three bytes are fewer than the eight of a chunk header, so the overrun is met before any
    // size could be read.
    fx_chunk(&res_overrun, fx_vrn_id("Res\xCC"), fx_bytes({1, 2, 3}));
    fx_chunk(&obj_overrun, fx_vrn_id("Obj\xCC"), fx_bytes({1, 2, 3, 4, 9, 0, 0, 0}));
    {
        fx_bytes fob, obj;
        // Seven bytes are one short of a chunk header. The outer Obj chunk is well formed, so the
        // error must name FOb and not Obj.
        fx_chunk(&fob, fx_vrn_id("FOb\xEA"), fx_bytes({1, 2, 3, 4, 5, 6, 7}));
        fx_vrn_chunk(&obj, "Obj\xCC", fob);
        fob_overrun = obj;
    }
    // A whole header that claims one byte of payload where the root ends: the smallest possible
    // overrun.
    root_overrun = fx_bytes({9, 9, 9, 9, 1, 0, 0, 0});
    fx_bytes targ_overrun, pkgr_overrun;
    // A tag is two letters and a 16-bit length. This one claims nine bytes and has none; the PkgR
    // one below ends before its length.
    fx_chunk(&targ_overrun, fx_vrn_id("Targ"), fx_bytes({'T', 'c', 9, 0}));
    fx_chunk(&pkgr_overrun, fx_vrn_id("PkgR"), fx_bytes({'M', 'i'}));
    fx_bytes mi_short, ri_alone;
    fx_vrn_chunk(&mi_short, "PkgR", tags("Mi", 3));
    fx_vrn_chunk(&ri_alone, "PkgR", tags("Ri", 4));

    // Every message names the container or tag at fault, so the exact text proves which check
    // fired. In the row "keys not whole", a key is a 4-byte time plus a 4-byte value, and nine
    // bytes do not divide by eight. In "value too small", type 4 holds three floats, or 12 bytes,
    // and 11 falls short.
    struct {
        const char* name;
        fx_bytes input;
        const char* err;
    } cases[] = {
        {"empty", {}, "vrn: no package root chunk found"},
        {"no root", [] { fx_bytes b; fx_chunk(&b, 7, fx_bytes(4, 0)); return b; }(), "vrn: no package root chunk found"},
        {"five bytes", fx_bytes(5, 0), "vrn: chunk runs past its parent"},
        {"size past the span", overrun, "vrn: chunk runs past its parent"},
        {"bad compressed package", compressed_bad, "vrn: compressed package: jdlz: input ends before decoded size is reached"},
        {"short hashed chunk", short_hashed, "vrn: short hashed bundle chunk"},
        {"root overrun", root_of(root_overrun), "vrn: chunk runs past package root"},
        {"Res overrun", root_of(res_overrun), "vrn: chunk runs past Res container"},
        {"Obj overrun", root_of(obj_overrun), "vrn: chunk runs past Obj container"},
        {"FOb overrun", root_of(fob_overrun), "vrn: chunk runs past FOb container"},
        {"short PkHd", root_of(pkhd_short), "vrn: short PkHd"},
        {"PkHd names", root_of(pkhd_names), "vrn: PkHd strings run past chunk"},
        {"short RsRq", rsrq_short, "vrn: short RsRq"},
        {"RsRq count", rsrq_count, "vrn: RsRq count runs past chunk"},
        {"ObjD tag overrun", one_object(fx_bytes({'O', 't', 4, 0, 1})), "vrn: tag runs past ObjD chunk"},
        {"ObjD trailing bytes", one_object(fx_bytes({'O', 't'})), "vrn: tag runs past ObjD chunk"},
        {"short OP", one_object(tags("OP", 15)), "vrn: short OP tag"},
        {"Scrp overrun", one_object({}, script(fx_bytes({'S', 'h', 20, 0}))), "vrn: tag runs past Scrp chunk"},
        {"short Sh", one_object({}, script(tags("Sh", 15))), "vrn: short Sh tag"},
        {"short FI", one_object({}, script(tags("FI", 7))), "vrn: short FI tag"},
        {"To without track", one_object({}, script(tags("To", 4))), "vrn: To tag without track"},
        {"Kd without track", one_object({}, script(tags("Kd", 8))), "vrn: Kd tag without track"},
        {"type above 6", one_object({}, script(cat(fi(7, 16), tags("Kd", 0)))), "vrn: bad track value size"},
        {"value too small", one_object({}, script(cat(fi(4, 11), tags("Kd", 0)))), "vrn: bad track value size"},
        {"keys not whole", one_object({}, script(cat(fi(0, 4), tags("Kd", 9)))), "vrn: Kd size not a multiple of key size"},
        {"Targ overrun", root_of(targ_overrun), "vrn: tag runs past Targ chunk"},
        {"PkgR overrun", root_of(pkgr_overrun), "vrn: tag runs past response chunk"},
        {"short Mi", root_of(mi_short), "vrn: short Mi tag"},
        {"Ri without Mi", root_of(ri_alone), "vrn: Ri without Mi"},
    };
    for (const auto& c : cases) {
        parsed r;
        parse(c.input, &r);
        EXPECT_EQ(r.ok, 0) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
    // Only the first error is kept, and it is cut to the buffer.
    char small[12];
    fq_package p;
    EXPECT_EQ(fq_vrn_parse(nullptr, 0, &p, small, sizeof small), 0);
    EXPECT_STREQ(small, "vrn: no pac");
    fq_vrn_free(nullptr);
}

TEST(FqVrn, AttributeBlockAndTagRules) {
    // Makes an "SA" tag from 32-bit words, so the number of words sets the size of the block and
    // with it which fields are present.
    auto sa = [](std::vector<int32_t> words) {
        fx_bytes t;
        fx_bytes d;
        for (int32_t w : words) fx_put_i32(&d, w);
        fx_vrn_tag(&t, "SA", d);
        return t;
    };
    // 16 bytes: colour only, clamped; rotation w and size still 1.
    {
        fx_bytes t;
        fx_vrn_tag_u32(&t, "Ot", 1);
        fx_bytes a = sa({-5, 300, 128, 255});
        fx_put_bytes(&t, a.data(), a.size());
        parsed r;
        parse(one_object(t), &r);
        ASSERT_TRUE(r.ok) << r.err;
        const fq_object& o = r.pkg.objects[0];
        // Object colours are clamped while read: blue -5 becomes 0 and green 300 becomes 255.
        // Reordered to red, green, blue, alpha this gives 128, 255, 0, 255.
        const uint8_t want[4] = {128, 255, 0, 255};
        EXPECT_EQ(memcmp(o.color, want, 4), 0);
        EXPECT_FLOAT_EQ(o.rotation[3], 1.0f);
        EXPECT_FLOAT_EQ(o.size[0], 1.0f);
        EXPECT_FLOAT_EQ(o.size[2], 1.0f);
        EXPECT_FLOAT_EQ(o.position[0], 0.0f);
        EXPECT_EQ(o.has_texrect, 0);
    }
    // Type 9 reads four corner colours at 148 bytes, type 12 fifteen extra
    // words at 144.
    {
        std::vector<int32_t> words(37, 0);
        // Words 21 to 36 hold 0, 10, up to 150, so each value tells which word it came from. Type
        // 9 reads them as four colours of four channels.
        for (int i = 0; i < 16; i++) words[21 + i] = 10 * i;
        fx_bytes t9, t12;
        fx_vrn_tag_u32(&t9, "Ot", 9);
        // A valid short block comes first; the corner colours below can come only from the later,
        // full one.
        fx_bytes early = sa({1, 1, 1, 1});
        fx_put_bytes(&t9, early.data(), early.size());
        fx_bytes full = sa(words);
        fx_put_bytes(&t9, full.data(), full.size());
        fx_vrn_tag_u32(&t12, "Ot", 12);
        // 36 words are 144 bytes, so the last word is left out and words 21 to 35 remain as the
        // fifteen extras; the last of these is 10 * 14 = 140.
        fx_bytes w12 = sa(std::vector<int32_t>(words.begin(), words.begin() + 36));
        fx_put_bytes(&t12, w12.data(), w12.size());
        // Only the last "SA" counts, and one of 15 bytes sets nothing.
        fx_bytes t_short = t12;
        fx_vrn_tag(&t_short, "SA", fx_bytes(15, 7));
        parsed r9, r12, rs;
        parse(one_object(t9), &r9);
        parse(one_object(t12), &r12);
        parse(one_object(t_short), &rs);
        ASSERT_TRUE(r9.ok && r12.ok && rs.ok);
        // The 144-byte block in the same object would have given 15 extras and a texture
        // rectangle, as o12 shows. Their absence means that the later block replaces the earlier
        // one even when it is too short to use.
        EXPECT_EQ(rs.pkg.objects[0].extra_count, 0);
        EXPECT_EQ(rs.pkg.objects[0].has_texrect, 0);
        EXPECT_FLOAT_EQ(rs.pkg.objects[0].size[0], 1.0f);
        const fq_object& o9 = r9.pkg.objects[0];
        EXPECT_EQ(o9.has_corners, 1);
        EXPECT_EQ(o9.corners[1][0], 60);  // second corner: words 25-28 = 40, 50, 60, 70 as B, G, R, A
        EXPECT_EQ(o9.corners[1][2], 40);
        EXPECT_EQ(o9.corners[3][3], 150);
        EXPECT_EQ(o9.extra_count, 0);
        const fq_object& o12 = r12.pkg.objects[0];
        EXPECT_EQ(o12.has_corners, 0);
        EXPECT_EQ(o12.extra_count, 15);
        EXPECT_EQ(o12.extra[14], 140u);
        EXPECT_EQ(o12.has_texrect, 1);
    }
    // Name hashes: "OP" takes one only while there is none, "Oh" always.
    {
        fx_bytes a, b;
        fx_vrn_tag_u32(&a, "Oh", 0x1111);
        // The second word of "OP" is the hash. The two objects hold the same tags in opposite
        // order, and both must end with the value from "Oh".
        fx_vrn_tag_words(&a, "OP", {5, 0x2222, 0, 0});
        fx_vrn_tag_words(&b, "OP", {5, 0x2222, 0, 0});
        fx_vrn_tag_u32(&b, "Oh", 0x1111);
        fx_vrn_tag(&b, "Oh", fx_bytes(3, 0));  // below its minimum: ignored
        parsed ra, rb;
        parse(one_object(a), &ra);
        parse(one_object(b), &rb);
        EXPECT_EQ(ra.pkg.objects[0].name_hash, 0x1111u);
        EXPECT_EQ(rb.pkg.objects[0].name_hash, 0x1111u);
    }
    // Texts: a surrogate pair is one code point, a lone high surrogate its
    // own, a zero unit ends the text; "Sb" and type 2 mark text.
    {
        fx_bytes t;
        fx_vrn_tag_u32(&t, "Ot", 2);
        // The first 0xD83D joins 0xDE00 to make 0x1F600. The second is followed by 'B', so it is
        // encoded alone as ED A0 BD and 'B' is kept as the next character.
        uint16_t units[] = {'A', 0xD83D, 0xDE00, 0xD83D, 'B', 0, 'C'};
        fx_vrn_tag(&t, "St", units, sizeof units);
        parsed r;
        parse(one_object(t), &r);
        ASSERT_TRUE(r.ok);
        // The literal is split before "B" because B is a hex digit and would otherwise be taken
        // into the \xBD escape.
        EXPECT_STREQ(r.pkg.objects[0].text, "A\xF0\x9F\x98\x80\xED\xA0\xBD" "B");
        fx_bytes s, e;
        // This object has no type tag, so "Sb" alone must be enough to mark it as text.
        fx_vrn_tag_u32(&s, "Sb", 9);
        parsed rs, re;
        parse(one_object(s), &rs);
        parse(one_object(e), &re);
        EXPECT_EQ(rs.pkg.objects[0].has_text, 1);
        EXPECT_EQ(rs.pkg.objects[0].sb, 9u);
        EXPECT_EQ(re.pkg.objects[0].has_text, 0);
        EXPECT_FLOAT_EQ(re.pkg.objects[0].size[1], 1.0f);  // an empty ObjD still sets them
    }
}

TEST(FqVrn, TrackPropertiesAndBaseKeys) {
    fx_vrn_script s;
    for (int i = 0; i < 9; i++) {
        fx_vrn_track t;
        t.type = 0;
        // The first eight tracks leave the property out; the ninth names it, since the test
        // expects a position to supply a default for the first eight only.
        if (i == 8) t.prop = 3;
        t.keys = {{i, {(float)i}}};
        s.tracks.push_back(t);
    }
    // The first track gets a base value besides two ordinary keys, to show that the base is taken
    // out and not counted among them.
    s.tracks[0].has_base = true;
    s.tracks[0].base[0] = 42;
    s.tracks[0].keys = {{5, {1}}, {9, {2}}};
    fx_bytes scrp;
    fx_vrn_chunk(&scrp, "Scrp", fx_vrn_script_tags(s));
    parsed r;
    parse(one_object({}, scrp), &r);
    ASSERT_TRUE(r.ok) << r.err;
    const fq_script& sc = r.pkg.objects[0].scripts[0];
    ASSERT_EQ(sc.track_count, 9);
    // The first eight numbers are the defaults by position, and the closing 3 is the property
    // given explicitly. The order of tracks in a script therefore carries meaning.
    const uint32_t want[9] = {0, 4, 7, 10, 14, 17, 19, 40, 3};
    for (int i = 0; i < 9; i++) EXPECT_EQ(sc.tracks[i].prop, want[i]) << i;
    EXPECT_EQ(sc.tracks[0].has_base, 1);
    EXPECT_FLOAT_EQ(sc.tracks[0].base.value[0], 42);
    ASSERT_EQ(sc.tracks[0].key_count, 2);
    EXPECT_EQ(sc.tracks[0].keys[1].time, 9);
    // A time of -1 after the first key is an ordinary key.
    fx_vrn_script late;
    fx_vrn_track t;
    t.type = 1;
    // The first key is at time 0, so this script has no base, and the key at -1 must stay in the
    // list as the second of two.
    t.keys = {{0, {1}}, {-1, {2}}};
    late.tracks.push_back(t);
    fx_bytes sc2;
    fx_vrn_chunk(&sc2, "Scrp", fx_vrn_script_tags(late));
    parsed r2;
    parse(one_object({}, sc2), &r2);
    ASSERT_TRUE(r2.ok);
    EXPECT_EQ(r2.pkg.objects[0].scripts[0].tracks[0].has_base, 0);
    EXPECT_EQ(r2.pkg.objects[0].scripts[0].tracks[0].key_count, 2);
}

TEST(FqVrn, ResourceRowsAndTargets) {
    fx_bytes names = {'a', 'b', 0, 'c', 'd'};  // the last name has no terminator
    fx_bytes rows;
    fx_put_u32(&rows, 4);
    // The offsets count bytes into the name area: 0 finds "ab" and 3 finds "cd", which has to stop
    // at the end of the area. 5 is the area's size and 1000 lies far past it; both give an empty
    // name and no error.
    for (uint32_t off : {0u, 3u, 5u, 1000u}) {
        fx_put_u32(&rows, 1);
        fx_put_u32(&rows, off);
        fx_put_u32(&rows, 1);
        fx_put_zeros(&rows, 12);
    }
    fx_bytes res, root = pkhd("P", "");
    fx_vrn_chunk(&res, "RsNm", names);
    fx_vrn_chunk(&res, "RsRq", rows);
    fx_vrn_chunk(&root, "Res\xCC", res);
    fx_bytes targ;
    fx_vrn_tag_u32(&targ, "Tc", 77);
    // The first word of "Mt" is kept apart from the rest, so {5} has a word count of 0 and {6, 1,
    // 2, 3} has 3.
    fx_vrn_tag_words(&targ, "Mt", {5});
    fx_vrn_tag_words(&targ, "Mt", {6, 1, 2, 3});
    fx_vrn_chunk(&root, "Targ", targ);
    fx_bytes obj;
    fx_vrn_chunk(&obj, "Butn", fx_bytes({3, 0, 0, 0}));
    fx_vrn_chunk(&root, "Obj\xCC", obj);
    parsed r;
    parse(root_of(root), &r);
    ASSERT_TRUE(r.ok) << r.err;
    ASSERT_EQ(r.pkg.resource_count, 4u);
    EXPECT_STREQ(r.pkg.resources[0].name, "ab");
    EXPECT_STREQ(r.pkg.resources[1].name, "cd");
    EXPECT_STREQ(r.pkg.resources[2].name, "");  // offset equal to the area's size
    EXPECT_STREQ(r.pkg.resources[3].name, "");
    EXPECT_EQ(r.pkg.has_tc, 1);
    EXPECT_EQ(r.pkg.tc, 77u);
    ASSERT_EQ(r.pkg.target_count, 2);
    EXPECT_EQ(r.pkg.targets[0].word_count, 0u);
    // Even a target without further words gets a pointer that is not null, so callers need only
    // look at the count.
    EXPECT_NE(r.pkg.targets[0].words, nullptr);
    EXPECT_EQ(r.pkg.targets[1].word_count, 3u);
    EXPECT_EQ(r.pkg.targets[1].words[2], 3u);
    EXPECT_EQ(r.pkg.has_button, 1);
    EXPECT_EQ(r.pkg.button, 3u);

    // Count 0 with just the count: no rows, no error.
    fx_bytes res0, root0 = pkhd("P", "");
    fx_vrn_chunk(&res0, "RsRq", fx_bytes(4, 0));
    fx_vrn_chunk(&root0, "Res\xCC", res0);
    parsed r0;
    parse(root_of(root0), &r0);
    EXPECT_TRUE(r0.ok);
    EXPECT_EQ(r0.pkg.resource_count, 0u);
}

TEST(FqVrn, PeekName) {
    fx_bytes root = fx_vrn_root(full_package());
    char* n = fq_vrn_peek_name(root.data(), root.size());
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "UI_Test.vrn");
    // The name is a separate allocation that the caller must release with free.
    free(n);
    // A name length past the header is cut at its end.
    fx_bytes hd(24, 0);
    // Claims 200 bytes of name where three follow. Peeking settles for "Abc", whereas the full
    // parser refuses a header whose strings run past the chunk.
    hd[16] = 200;
    fx_put_bytes(&hd, "Abc", 3);
    fx_bytes c;
    fx_vrn_chunk(&c, "PkHd", hd);
    fx_bytes r = root_of(c);
    n = fq_vrn_peek_name(r.data(), r.size());
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "Abc");
    free(n);
    // Only the top level is searched, and a malformed chunk ends the search.
    fx_bytes wrapped = fx_vrn_package_chunk(root, false, 0);
    EXPECT_EQ(fq_vrn_peek_name(wrapped.data(), wrapped.size()), nullptr);
    fx_bytes bad = {1, 2, 3, 4, 99, 0, 0, 0};
    fx_put_bytes(&bad, root.data(), root.size());
    EXPECT_EQ(fq_vrn_peek_name(bad.data(), bad.size()), nullptr);
    fx_bytes shorthd;
    // One byte short of the fixed header, so there are no complete length fields to go by and the
    // result is null.
    fx_vrn_chunk(&shorthd, "PkHd", fx_bytes(23, 0));
    fx_bytes r2 = root_of(shorthd);
    EXPECT_EQ(fq_vrn_peek_name(r2.data(), r2.size()), nullptr);
}

}  // namespace
