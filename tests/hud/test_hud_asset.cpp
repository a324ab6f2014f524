// The HUD's strict package and font reader, on packages written by the
// fixtures' screen-package writers; the toolkit's parser reads the same
// bytes as a second opinion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_fqui.h"
#include "hud/hud_asset.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_util.h"
#include "ui/fqui_vrn.h"

namespace {

// The package search compares names byte for byte, and ha_package looks for this same name when
// its caller gives none, which PackageSearch checks at its end.
const char* kName = "HUD_SingleRace.vrn";

// The parent is a guid held in 64 bits, so that -1 can mean "no parent" while each 32-bit guid, 0
// included, stays usable. The name is stored only as its upper-case hash, so names that differ in
// case alone give the same object name.
fx_vrn_object obj(uint32_t type, uint32_t guid, const char* name, int64_t parent = -1) {
    fx_vrn_object o;
    o.type = type;
    o.guid = guid;
    o.name_hash = fq_hash_upper(name);
    o.parent = parent;
    o.resource = 0;
    return o;
}

// Builds a group (type 5) with an image (type 1) and a text (type 2) below it, linked through guid
// 100. The numbers expected by the first test come from here and PackageSearch counts on three
// objects, so a change here has to be carried over to both.
fx_vrn_package package(const std::string& name = kName) {
    fx_vrn_package p;
    p.name = name;
    p.name_nul = true;
    p.file = "HUD_SingleRace.fng";
    p.resources = {{7, "Speedo.tga", 1}, {8, "conduitmditc_tt21i", 2}};
    fx_vrn_object root = obj(5, 100, "ROOT");
    root.size[0] = 2;
    root.size[1] = 3;
    fx_vrn_object img = obj(1, 101, "NEEDLE", 100);
    // The bytes are stored blue, green, red, alpha: 10, 20, 30, 40 must come back as red 30, green
    // 20, blue 10, alpha 40.
    img.bgra[0] = 10, img.bgra[1] = 20, img.bgra[2] = 30, img.bgra[3] = 40;
    img.position[0] = 5, img.position[1] = -6, img.position[2] = 0.5f;
    img.texrect[0] = 0.25f, img.texrect[1] = 0.5f, img.texrect[2] = 0.75f, img.texrect[3] = 1;
    fx_vrn_object txt = obj(2, 102, "SPEED", 100);
    // The last two bytes are one character in UTF-8. The reader must give one "?" for it, not two.
    txt.text = "123 km/h \xC3\xA9";
    txt.text_zero = true;
    txt.justify = 2;
    // 17 words of 4 bytes make a 68-byte "SA", which has no room for a texture rectangle. An image
    // needs the 84 bytes of 21 words.
    txt.sa_words = 17;
    // This is a position in the resource list, not a resource id: 1 is the second entry, whose id
    // is 8.
    txt.resource = 1;
    p.objects = {root, img, txt};
    return p;
}

// A package chunk inside a container, as the HUD's bundles hold it.
fx_bytes file_of(const std::vector<fx_bytes>& roots) {
    // Each root gets a package chunk of its own, and one outer container holds them all. A chunk
    // header takes 8 bytes, the id and then the size, and the tests that patch single bytes and
    // words rely on these offsets.
    fx_bytes inner;
    for (const fx_bytes& r : roots) {
        fx_bytes c = fx_vrn_package_chunk(r, false, 0);
        fx_put_bytes(&inner, c.data(), c.size());
    }
    fx_bytes f;
    fx_chunk(&f, 0x80034000u, inner);
    return f;
}

fx_bytes file_of(const fx_vrn_package& p) { return file_of({fx_vrn_root(p)}); }

// The destructor frees what a select stored, also when a failed ASSERT leaves the test early. The
// member starts zeroed, so ha_free finds defined values even if no select has run.
struct pkg_holder {
    hud_package p = {};
    ~pkg_holder() { ha_free(&p); }
};

}  // namespace

TEST(HudAsset, SelectReadsObjectsAndResourcesAsTheToolkitDoes) {
    const fx_vrn_package src = package();
    const fx_bytes f = file_of(src);
    pkg_holder h;
    ASSERT_EQ(ha_package_select(f.data(), f.size(), kName, &h.p), 1);
    ASSERT_EQ(h.p.object_count, 3u);
    ASSERT_EQ(h.p.resource_count, 2u);
    EXPECT_EQ(h.p.rejected, 0u);

    const hud_package_object& root = h.p.objects[0];
    const hud_package_object& img = h.p.objects[1];
    const hud_package_object& txt = h.p.objects[2];
    EXPECT_EQ(root.type, 5u);
    EXPECT_EQ(root.parent_index, -1);
    // The parent's position in the object array is worked out from its guid: guid 100 is found at
    // position 0. The two numbers must not be mixed up.
    EXPECT_EQ(img.parent_index, 0);
    EXPECT_EQ(img.parent_guid, 100u);
    EXPECT_EQ(img.has_parent, 1u);
    EXPECT_EQ(img.has_placement, 1u);
    EXPECT_EQ(img.valid, 1u);
    EXPECT_EQ(img.red, 30);
    EXPECT_EQ(img.green, 20);
    EXPECT_EQ(img.blue, 10);
    EXPECT_EQ(img.alpha, 40);
    EXPECT_FLOAT_EQ(img.texrect[0], 0.25f);
    EXPECT_FLOAT_EQ(img.texrect[3], 1.0f);
    EXPECT_EQ(txt.justification, 2);
    EXPECT_EQ(txt.resource_index, 1);
    ASSERT_NE(txt.text, nullptr);
    EXPECT_STREQ(txt.text, "123 km/h ?");  // units above 127 become "?"
    EXPECT_FLOAT_EQ(txt.texrect[0], 0.0f);  // a 68-byte "SA" on a text: no rectangle
    EXPECT_STREQ(h.p.resources[0].name, "Speedo.tga");
    EXPECT_EQ(h.p.resources[1].type, 2);
    EXPECT_EQ(h.p.resources[1].id, 8u);

    // The toolkit's own parser agrees on the same bytes.
    fq_package fq = {};
    char err[256] = "";
    // The toolkit's parser starts at the root chunk, while ha_package_select takes a whole file
    // and finds the root inside its containers. So the same root is written once more without its
    // wrapping.
    const fx_bytes root_stream = fx_vrn_root(src);
    ASSERT_EQ(fq_vrn_parse(root_stream.data(), root_stream.size(), &fq, err, sizeof err), 1) << err;
    // The loop below indexes both object arrays with one counter, so unequal counts have to end
    // the test here.
    ASSERT_EQ((uint64_t)fq.object_count, h.p.object_count);
    for (int i = 0; i < fq.object_count; i++) {
        const fq_object& a = fq.objects[i];
        const hud_package_object& b = h.p.objects[i];
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.guid, b.guid);
        EXPECT_EQ(a.name_hash, b.name_hash);
        // The toolkit's colours run red, green, blue, alpha, so its index 0 pairs with red
        // although the file stores blue first.
        EXPECT_EQ(a.color[0], b.red);
        EXPECT_EQ(a.color[3], b.alpha);
        // Compared exactly: both readers must deliver the same floats, not merely close ones.
        for (int k = 0; k < 3; k++) EXPECT_EQ(a.position[k], b.position[k]);
        for (int k = 0; k < 4; k++) EXPECT_EQ(a.rotation[k], b.rotation[k]);
    }
    ASSERT_EQ((uint64_t)fq.resource_count, h.p.resource_count);
    for (uint32_t i = 0; i < fq.resource_count; i++) EXPECT_STREQ(fq.resources[i].name, h.p.resources[i].name);
    fq_vrn_free(&fq);
}

// The result has three values: 1 for the wanted name, 0 for a well-formed header with another
// name, -1 for a header whose lengths or terminator are wrong. Keeping 0 and -1 apart matters
// because PackageSearch refuses a whole file for a bad header in an unrelated root.
TEST(HudAsset, HeaderName) {
    struct row {
        const char* what;
        std::string field;  // the name field's bytes
        uint32_t name_len_override;  // 0: field size
        uint32_t next_len;
        size_t extra;  // bytes after the fields
        int want;
    };
    const std::string n = kName;
    // The name field is 19 bytes with its NUL and starts at offset 24. With 8 bytes after it the
    // payload is 51 bytes long: a following field of 8 ends exactly there, one of 9 would end at
    // 52 and is refused. In the last row 24 + 0xFFFFFFF0 would wrap to 8 in 32 bits, so the bounds
    // check must not be fooled by such a sum.
    const row rows[] = {
        {"exact with NUL", n + std::string(1, '\0'), 0, 0, 0, 1},
        {"NUL and further bytes", n + std::string("\0junk", 5), 0, 0, 0, 1},
        {"lower case", "hud_singlerace.vrn" + std::string(1, '\0'), 0, 0, 0, 0},
        {"other name", std::string("HUD_Drag.vrn\0", 13), 0, 0, 0, 0},
        {"prefix only", std::string("HUD_Single\0", 11), 0, 0, 0, 0},
        {"no NUL in field", n, 0, 0, 0, -1},
        {"zero name length", n + std::string(1, '\0'), 0xFFFFFFFFu, 0, 0, -1},
        {"following field past the end", n + std::string(1, '\0'), 0, 9, 8, -1},
        {"following field fits", n + std::string(1, '\0'), 0, 8, 8, 1},
        {"huge length", n + std::string(1, '\0'), 0xFFFFFFF0u, 0, 0, -1},
    };
    for (const row& r : rows) {
        fx_bytes p(16, 0);
        // 0 already stands for "use the field's size", so a length of zero needs the marker
        // 0xFFFFFFFF.
        uint32_t nl = r.name_len_override == 0xFFFFFFFFu ? 0 : r.name_len_override ? r.name_len_override
                                                                                    : (uint32_t)r.field.size();
        fx_put_u32(&p, nl);
        fx_put_u32(&p, r.next_len);
        fx_put_bytes(&p, r.field.data(), r.field.size());
        fx_put_zeros(&p, r.extra);
        EXPECT_EQ(ha_header_name(p.data(), p.size(), kName), r.want) << r.what;
    }
    // 16 bytes and two length words put the name at offset 24, so 23 bytes cannot even hold the
    // lengths.
    fx_bytes short_one(23, 0);
    EXPECT_EQ(ha_header_name(short_one.data(), short_one.size(), kName), -1);
}

namespace {

// Takes the id as four characters, for the chunks inside a package. The overload below takes it as
// a number, for the containers around packages.
fx_bytes chunk(const char* id4, const fx_bytes& payload) {
    fx_bytes b;
    fx_vrn_chunk(&b, id4, payload);
    return b;
}
fx_bytes chunk(uint32_t id, const fx_bytes& payload) {
    fx_bytes b;
    fx_chunk(&b, id, payload);
    return b;
}
fx_bytes cat(const std::vector<fx_bytes>& parts) {
    fx_bytes b;
    for (const fx_bytes& x : parts) fx_put_bytes(&b, x.data(), x.size());
    return b;
}
// Writes the field as given and adds no NUL, so that a test can leave the terminator out; named()
// is the form with one.
fx_bytes pkhd(const std::string& field) {
    fx_bytes p(16, 0);
    fx_put_u32(&p, (uint32_t)field.size());
    fx_put_u32(&p, 0);
    fx_put_bytes(&p, field.data(), field.size());
    return chunk("PkHd", p);
}
fx_bytes named(const char* name) { return pkhd(std::string(name) + std::string(1, '\0')); }
// The children of a root as fx_vrn_root wrote them.
fx_bytes children(const fx_bytes& root) { return fx_bytes(root.begin() + 8, root.end()); }
// The counterpart of children(): a root can be taken apart, its child chunks changed or added to,
// and wrapped again with a matching size.
fx_bytes root_of(const fx_bytes& kids) { return chunk("Vrn\xE7", kids); }
// Each level adds one container around the last, so the innermost chunk ends up exactly "levels"
// deep. The top bit of the id marks a container, whereas the leaf case in PackageSearch uses an id
// without it.
fx_bytes nest(fx_bytes inner, int levels) {
    for (int i = 0; i < levels; i++) inner = chunk(0x80000001u, inner);
    return inner;
}

// The resource word carries the index in its low 16 bits only, which ObjectTags checks with
// 0x70003 giving 3.
fx_bytes op_tag(uint32_t guid, uint32_t hash, uint32_t resource = 0) {
    fx_bytes t;
    fx_vrn_tag_words(&t, "OP", {guid, hash, 0, resource});
    return t;
}
// Words 0 to 3 are the colour as blue, green, red, alpha, and the floats start at word 4, the
// first of the pivot. So "first" puts a bad number into the pivot and "red" an out-of-range value
// into the colour, while "words" sets the tag's length: 17 words are 68 bytes, 21 are 84.
fx_bytes sa_tag(int words, float first = 0, uint32_t red = 255) {
    fx_bytes d;
    fx_put_u32(&d, 1);
    fx_put_u32(&d, 2);
    fx_put_u32(&d, red);
    fx_put_u32(&d, 4);
    for (int i = 4; i < words; i++) fx_put_f32(&d, i == 4 ? first : (i == 13 ? 1.0f : 0.0f));
    fx_bytes t;
    fx_vrn_tag(&t, "SA", d);
    return t;
}
// An object is one "FOb" chunk around one "ObjD" chunk, and the tags lie in the inner one.
fx_bytes fob(const fx_bytes& tags) { return chunk("FOb\xEA", chunk("ObjD", tags)); }
// Makes the smallest object the reader accepts: a type and an "OP" tag. A hash of 0 is replaced by
// 0x1000 + guid, which gives objects of different guids different names. A negative parent writes
// no "PA" tag at all, which is not the same as a parent guid of 0.
fx_bytes simple(uint32_t guid, int64_t parent = -1, uint32_t type = 2, uint32_t hash = 0) {
    fx_bytes t;
    fx_vrn_tag_u32(&t, "Ot", type);
    const fx_bytes op = op_tag(guid, hash ? hash : 0x1000 + guid);
    fx_put_bytes(&t, op.data(), op.size());
    if (parent >= 0) fx_vrn_tag_u32(&t, "PA", (uint32_t)parent);
    return fob(t);
}
fx_bytes objs(const std::vector<fx_bytes>& fobs) { return chunk("Obj\xCC", cat(fobs)); }
// The count is passed apart from the rows so that a table can claim more than it holds. A row
// takes 24 bytes: an id, the offset of its name in the names block, a type and 12 zero bytes.
fx_bytes res(uint32_t count, const std::vector<std::pair<uint32_t, uint32_t>>& rows, const fx_bytes& names,
             bool with_names = true) {
    fx_bytes rq;
    fx_put_u32(&rq, count);
    for (auto [off, type] : rows) {
        fx_put_u32(&rq, 9);
        fx_put_u32(&rq, off);
        fx_put_u32(&rq, type);
        fx_put_zeros(&rq, 12);
    }
    fx_bytes kids = chunk("RsRq", rq);
    // The names block goes in front of the rows that point into it. Without it a row has nothing
    // to resolve its offset against, and BodyLimits expects the package to be refused.
    if (with_names) kids = cat({chunk("RsNm", names), kids});
    return chunk("Res\xCC", kids);
}
// Puts a correct name header in front of the given body, so that a failure comes from the body and
// not from the search.
fx_bytes file_with(const std::vector<fx_bytes>& body) {
    return file_of({root_of(cat({named(kName), cat(body)}))});
}

int select(const fx_bytes& f, hud_package* out) { return ha_package_select(f.data(), f.size(), kName, out); }

}  // namespace

// The search is strict about the whole file: one damaged chunk anywhere gives 0, even when a good
// package with the right name is also there. Two matches give 0 as well, since nothing tells which
// is meant.
TEST(HudAsset, PackageSearch) {
    const fx_bytes one = fx_vrn_root(package());
    const fx_bytes other = fx_vrn_root(package("HUD_Drag.vrn"));
    const fx_bytes good_pkg = fx_vrn_package_chunk(one, false, 0);
    fx_bytes bad_magic = good_pkg;
    // Offset 8 is the first byte of the root's id, just past the package chunk's own 8-byte
    // header.
    bad_magic[8] ^= 1;
    fx_bytes big_root = good_pkg;
    // Offset 12 is the root's size word. The chunk less its two 8-byte headers is the true size,
    // and one more makes the root reach past the package chunk.
    fx_patch_u32(&big_root, 12, (uint32_t)(good_pkg.size() - 16 + 1));
    fx_bytes trailing = file_of({one});
    // Three bytes are too few for another chunk header, so they cannot be part of the file's chunk
    // list.
    fx_put_zeros(&trailing, 3);
    fx_bytes overrun = file_of({one});
    // The size word now counts the container's own header too, so the chunk claims to end 8 bytes
    // past the end of the file.
    fx_patch_u32(&overrun, 4, (uint32_t)overrun.size());
    fx_bytes short_pkhd(16, 0);

    struct row {
        const char* what;
        fx_bytes file;
        int want;
    };
    // In the rows with a damaged neighbour the good package comes last, so a reader that skipped
    // the damage would wrongly return 1. The two nesting rows mark the limit: 63 containers are
    // followed, the 64th is refused. The lower-case name is no match here, unlike in the object
    // lookup, which compares upper-case hashes.
    const row rows[] = {
        {"among other packages", file_of({other, one}), 1},
        {"plain at the top", good_pkg, 1},
        {"not there", file_of({other}), 0},
        {"two roots with the name", file_of({one, one}), 0},
        {"two roots in different containers", cat({file_of({one}), file_of({one})}), 0},
        {"two PkHd with the name in one root", file_of({root_of(cat({named(kName), children(one)}))}), 0},
        {"lower-case name", file_of({root_of(cat({named("hud_singlerace.vrn"), children(other)}))}), 0},
        {"short PkHd in another root", file_of({root_of(cat({chunk("PkHd", short_pkhd)})), one}), 0},
        {"PkHd without NUL in another root", file_of({root_of(pkhd("HUD_X.vrn")), one}), 0},
        {"bad root magic", cat({bad_magic, good_pkg}), 0},
        {"root size past its chunk", big_root, 0},
        {"trailing bytes", trailing, 0},
        {"size past the end", overrun, 0},
        {"63 containers deep", nest(good_pkg, 63), 1},
        {"64 containers deep", nest(good_pkg, 64), 0},
        {"inside a leaf chunk", chunk(0x00034000u, good_pkg), 0},
        {"empty", fx_bytes(), 0},
    };
    for (const row& r : rows) {
        pkg_holder h;
        EXPECT_EQ(select(r.file, &h.p), r.want) << r.what;
        // A refused file must leave the output empty, with no half-built arrays that the caller
        // would use or have to free.
        if (r.want)
            EXPECT_EQ(h.p.object_count, 3u) << r.what;
        else
            EXPECT_TRUE(h.p.objects == nullptr && h.p.object_count == 0 && h.p.resources == nullptr) << r.what;
    }
    // The default name.
    pkg_holder h;
    const fx_bytes f = file_of({one});
    EXPECT_EQ(ha_package(f.data(), f.size(), &h.p), 1);
}

// Damage to the structure refuses the package, while a single bad resource row is only counted and
// marked. The rejected counter covers resources and objects alike.
TEST(HudAsset, BodyLimits) {
    fx_bytes names;
    fx_put_bytes(&names, "A.tga\0B.tga", 11);  // the second name has no NUL inside RsNm
    const fx_bytes ok_objs = objs({simple(1)});
    struct row {
        const char* what;
        std::vector<fx_bytes> body;
        int want;
        uint64_t resources, rejected;
    };
    // As with the overrun container in PackageSearch, the size word includes the chunk's own
    // header and so reaches 8 bytes too far.
    fx_bytes runs_over = objs({simple(1)});
    fx_patch_u32(&runs_over, 4, (uint32_t)runs_over.size());
    fx_bytes short_rq = chunk("Res\xCC", cat({chunk("RsNm", names), chunk("RsRq", fx_bytes(3, 0))}));
    // In the first row offset 0 gives "A.tga", offset 6 gives "B.tga" whose end is not inside the
    // block, and 99 lies outside it: three rows kept, two of them rejected. A table without any
    // rows is valid, and so is one that lacks the "RsRq" chunk.
    const row rows[] = {
        {"good names and a bad offset", {res(3, {{0, 1}, {6, 1}, {99, 1}}, names), ok_objs}, 1, 3, 2},
        {"empty table", {res(0, {}, names), ok_objs}, 1, 0, 0},
        {"no names block", {res(1, {{0, 1}}, names, false), ok_objs}, 0, 0, 0},
        {"count past the rows", {res(2, {{0, 1}}, names), ok_objs}, 0, 0, 0},
        {"count above 4096", {res(4097, {}, names), ok_objs}, 0, 0, 0},
        {"second table", {res(1, {{0, 1}}, names), res(1, {{0, 1}}, names), ok_objs}, 0, 0, 0},
        {"RsRq under 4 bytes", {short_rq, ok_objs}, 0, 0, 0},
        {"Res without RsRq", {chunk("Res\xCC", chunk("RsNm", names)), ok_objs}, 1, 0, 0},
        {"object container runs over", {runs_over}, 0, 0, 0},
        {"unknown chunks are skipped", {chunk("TypS", fx_bytes(8, 0)), ok_objs}, 1, 0, 0},
    };
    for (const row& r : rows) {
        pkg_holder h;
        EXPECT_EQ(select(file_with(r.body), &h.p), r.want) << r.what;
        if (!r.want) continue;
        EXPECT_EQ(h.p.resource_count, r.resources) << r.what;
        EXPECT_EQ(h.p.rejected, r.rejected) << r.what;
    }
    pkg_holder h;
    ASSERT_EQ(select(file_with({res(3, {{0, 1}, {6, 1}, {99, 1}}, names), ok_objs}), &h.p), 1);
    EXPECT_STREQ(h.p.resources[0].name, "A.tga");
    // A bad row keeps its place with a null name and type -1. Dropping it would shift the rows
    // after it, and the objects' resource indexes would then name the wrong files.
    EXPECT_EQ(h.p.resources[1].name, nullptr);
    EXPECT_EQ(h.p.resources[1].type, -1);
    EXPECT_EQ(h.p.resources[2].type, -1);
}

TEST(HudAsset, ObjectLimit) {
    std::vector<fx_bytes> many;
    // Guids run from 1 without repeats, because two objects with one guid would both become
    // invalid and blur what is tested.
    for (uint32_t i = 0; i < 4096; i++) many.push_back(simple(i + 1));
    pkg_holder h;
    ASSERT_EQ(select(file_with({objs(many)}), &h.p), 1);
    EXPECT_EQ(h.p.object_count, 4096u);
    // The holder is used again, and the arrays of the first select would be lost if they were not
    // freed first.
    ha_free(&h.p);
    many.push_back(simple(5000));
    EXPECT_EQ(select(file_with({objs(many)}), &h.p), 0);
    // A rejected object does not count against the limit.
    many.pop_back();
    // An object without tags has no "OP" and is dropped. It stands first, so the chunk holds 4097
    // objects while 4096 are kept: the limit applies to kept objects, not to chunks seen.
    many.insert(many.begin(), fob(fx_bytes()));
    ASSERT_EQ(select(file_with({objs(many)}), &h.p), 1);
    EXPECT_EQ(h.p.rejected, 1u);
}

// ha_object reads one object chunk on its own, without siblings or resources, so links to a parent
// are not resolved at this stage.
TEST(HudAsset, ObjectTags) {
    auto tags = [](uint32_t type, const std::vector<fx_bytes>& rest) {
        fx_bytes t;
        fx_vrn_tag_u32(&t, "Ot", type);
        for (const fx_bytes& x : rest) fx_put_bytes(&t, x.data(), x.size());
        return t;
    };
    // Writes the 16-bit units exactly as listed. The closing zero unit is there only if the caller
    // lists it, since its absence is one of the cases.
    auto text = [](const std::vector<uint16_t>& units) {
        fx_bytes d, t;
        for (uint16_t u : units) fx_put_u16(&d, u);
        fx_vrn_tag(&t, "St", d);
        return t;
    };
    fx_bytes odd_st;
    fx_vrn_tag(&odd_st, "St", fx_bytes(3, 0));
    fx_bytes short_pa;
    fx_vrn_tag(&short_pa, "PA", fx_bytes(2, 0));
    fx_bytes oh;
    fx_vrn_tag_u32(&oh, "Oh", 0xABCDu);
    fx_bytes unknown;
    fx_vrn_tag(&unknown, "Zz", fx_bytes(5, 7));
    fx_bytes overrun;
    fx_vrn_tag(&overrun, "Ot", fx_bytes(4, 0));
    // This byte belongs to the tag's length, after its two-letter id. The tag now claims 9 bytes
    // where 4 follow.
    overrun[2] = 9;
    const fx_bytes op = op_tag(1, 0x1234, 0x70003);

    struct row {
        const char* what;
        fx_bytes tags;
        int want;
    };
    // In "type set after SA" the 68-byte block is read before the object is known to be an image.
    // The row still expects 0, so the length has to be judged against the final type whatever the
    // tag order.
    const row rows[] = {
        {"minimal", tags(2, {op}), 1},
        {"no OP", tags(2, {}), 0},
        {"image with 84-byte SA", tags(1, {op, sa_tag(21)}), 1},
        {"image with 68-byte SA", tags(1, {op, sa_tag(17)}), 0},
        {"text with 68-byte SA", tags(2, {op, sa_tag(17)}), 1},
        {"SA below 68", tags(2, {op, sa_tag(16)}), 0},
        {"colour above 255", tags(2, {op, sa_tag(17, 0, 256)}), 0},
        {"non-finite pivot", tags(2, {op, sa_tag(17, NAN)}), 0},
        {"infinite pivot", tags(2, {op, sa_tag(17, INFINITY)}), 0},
        {"type set after SA", cat({op, sa_tag(17), tags(1, {})}), 0},
        {"text with zero unit", tags(2, {op, text({'H', 'i', 0, 'x'})}), 1},
        {"empty text", tags(2, {op, text({0})}), 1},
        {"text without zero unit", tags(2, {op, text({'H', 'i'})}), 0},
        {"odd text length", tags(2, {op, odd_st}), 0},
        {"short PA", tags(2, {op, short_pa}), 0},
        {"unknown tag skipped", tags(2, {op, unknown}), 1},
        {"tag past ObjD", tags(2, {op, overrun}), 0},
        {"stray bytes after the tags", cat({tags(2, {op}), fx_bytes(2, 0)}), 0},
    };
    for (const row& r : rows) {
        const fx_bytes c = fob(r.tags);
        // The struct is not initialised here. The null check and the free below rely on ha_object
        // setting the text pointer even when it returns 0.
        hud_package_object o;
        EXPECT_EQ(ha_object(c.data(), c.size(), &o), r.want) << r.what;
        if (!r.want) {
            EXPECT_EQ(o.text, nullptr) << r.what;
        }
        free(o.text);
    }

    hud_package_object o;
    // The text ends at its first zero unit, so the "x" behind it is dropped, and unit 200 becomes
    // "?".
    fx_bytes c = fob(tags(2, {op, text({'H', 'i', 200, 0, 'x'}), oh}));
    ASSERT_EQ(ha_object(c.data(), c.size(), &o), 1);
    EXPECT_STREQ(o.text, "Hi?");
    EXPECT_EQ(o.name_hash, 0xABCDu);  // a later "Oh" overrides the "OP" hash
    EXPECT_EQ(o.resource_index, 3);   // the low 16 bits
    EXPECT_EQ(o.parent_index, -1);
    EXPECT_EQ(o.valid, 1u);
    EXPECT_EQ(o.has_placement, 0u);
    free(o.text);
    // With the two tags swapped the "OP" hash wins: the last one written counts, whichever tag it
    // is.
    c = fob(tags(2, {oh, op}));
    ASSERT_EQ(ha_object(c.data(), c.size(), &o), 1);
    EXPECT_EQ(o.name_hash, 0x1234u);
    c = fob(tags(2, {op, text({0})}));
    ASSERT_EQ(ha_object(c.data(), c.size(), &o), 1);
    // A text of just the zero unit gives an empty string and not a null pointer, so an empty text
    // can be told from no text.
    EXPECT_STREQ(o.text, "");
    free(o.text);

    // The chunk framing of the object itself.
    c = fob(tags(2, {op}));
    EXPECT_EQ(ha_object(c.data(), c.size() - 1, &o), 0);
    // Five bytes behind the inner chunk are too few for a header. They are refused rather than
    // taken as padding.
    fx_bytes padded = chunk("FOb\xEA", cat({chunk("ObjD", tags(2, {op})), fx_bytes(5, 0)}));
    EXPECT_EQ(ha_object(padded.data(), padded.size(), &o), 0);
    fx_bytes other_id = chunk("FOb\xEB", chunk("ObjD", tags(2, {op})));
    EXPECT_EQ(ha_object(other_id.data(), other_id.size(), &o), 0);
    // Seven bytes do not hold the 8-byte header, so not even the size may be read.
    EXPECT_EQ(ha_object(c.data(), 7, &o), 0);
}

TEST(HudAsset, Hierarchy) {
    struct row {
        const char* what;
        std::vector<fx_bytes> objects;
        std::vector<uint32_t> valid;
        uint64_t rejected;
    };
    std::vector<fx_bytes> deep, too_deep;
    // Guid i + 1 has guid i as its parent and the first object has none. The last of the 65
    // objects, guid 65, is therefore 64 steps from the root, the longest chain allowed; guid 66
    // below makes it 65.
    for (uint32_t i = 0; i <= 64; i++) deep.push_back(simple(i + 1, i ? (int64_t)i : -1));
    too_deep = deep;
    too_deep.push_back(simple(66, 65));
    std::vector<uint32_t> deep_valid(65, 1), too_deep_valid(66, 1);
    too_deep_valid[65] = 0;
    // An invalid object stays in the array with its flag cleared, so positions do not move. An
    // object below an invalid one is invalid too, as guid 3 under the parent that lacks its own.
    // The rejected count is 1 in each faulty row, also where two objects are invalid.
    const row rows[] = {
        {"tree", {simple(1), simple(2, 1), simple(3, 2)}, {1, 1, 1}, 0},
        {"A -> B -> A", {simple(1, 2), simple(2, 1)}, {0, 0}, 1},
        {"own parent", {simple(1, 1), simple(2)}, {0, 1}, 1},
        {"same guid twice", {simple(1), simple(2), simple(1)}, {0, 1, 0}, 1},
        {"missing parent", {simple(1), simple(2, 9), simple(3, 2)}, {1, 0, 0}, 1},
        {"child before its parent", {simple(3, 2), simple(2, 1), simple(1)}, {1, 1, 1}, 0},
        {"64 steps to the root", deep, deep_valid, 0},
        {"65 steps to the root", too_deep, too_deep_valid, 1},
    };
    for (const row& r : rows) {
        pkg_holder h;
        ASSERT_EQ(select(file_with({objs(r.objects)}), &h.p), 1) << r.what;
        ASSERT_EQ(h.p.object_count, r.valid.size()) << r.what;
        for (size_t i = 0; i < r.valid.size(); i++) EXPECT_EQ(h.p.objects[i].valid, r.valid[i]) << r.what << " " << i;
        EXPECT_EQ(h.p.rejected, r.rejected) << r.what;
    }
    pkg_holder h;
    ASSERT_EQ(select(file_with({objs({simple(3, 2), simple(2, 1), simple(1)})}), &h.p), 1);
    // Parents may come later in the file: guid 3 at position 0 points forward to guid 2 at
    // position 1, which points on to guid 1 at position 2. Links can thus be resolved only after
    // all objects are read.
    EXPECT_EQ(h.p.objects[0].parent_index, 1);
    EXPECT_EQ(h.p.objects[1].parent_index, 2);
    EXPECT_EQ(ha_hierarchy(&h.p), 1);
}

TEST(HudAsset, Lookup) {
    fx_bytes names;
    // "Speedo.TGA" and its NUL take 11 bytes, so "font" starts at offset 11, the offset used by
    // the second resource row.
    fx_put_bytes(&names, "Speedo.TGA\0font\0", 16);
    auto image = [](uint32_t guid, int64_t parent, const char* name, uint32_t resource) {
        fx_bytes t;
        fx_vrn_tag_u32(&t, "Ot", 1);
        fx_bytes o = op_tag(guid, fq_hash_upper(name), resource);
        fx_put_bytes(&t, o.data(), o.size());
        if (parent >= 0) fx_vrn_tag_u32(&t, "PA", (uint32_t)parent);
        return fob(t);
    };
    // Resource 0 is a type 1 file, resource 1 has type 2, and resource 2 repeats the first name
    // under type 5. "FAR" points to index 40 in a table of three and is still a valid object.
    const fx_bytes f = file_with({res(3, {{0, 1}, {11, 2}, {0, 5}}, names),
                                  objs({simple(1, -1, 5, fq_hash_upper("ROOT")), image(2, 1, "NEEDLE", 0),
                                        image(3, 1, "FONTIMG", 1), image(4, 1, "TWIN", 0), image(5, 1, "TWIN", 0),
                                        image(6, -1, "LOOSE", 2), image(7, 1, "FAR", 40)})});
    pkg_holder h;
    ASSERT_EQ(select(f, &h.p), 1);
    const uint32_t root = fq_hash_upper("ROOT");
    struct row {
        const char* what;
        hud_query q;
        int want;
    };
    // A query holds the name hash, the type, whether a root object is wanted, the parent's name
    // hash and an optional resource name. The result is a position in the object array, or -1 when
    // nothing or more than one object fits. A resource name matches only through a type 1
    // resource, so types 2 and 5 fail even when the name agrees.
    const row rows[] = {
        {"child by parent", {fq_hash_upper("NEEDLE"), 1, 0, root, nullptr}, 1},
        {"resource ignoring case", {fq_hash_upper("needle"), 1, 0, root, "speedo.tga"}, 1},
        {"other resource name", {fq_hash_upper("NEEDLE"), 1, 0, root, "Tacho.tga"}, -1},
        {"resource of type 2", {fq_hash_upper("FONTIMG"), 1, 0, root, "font"}, -1},
        {"resource of type 5", {fq_hash_upper("LOOSE"), 1, 1, 0, "Speedo.TGA"}, -1},
        {"resource index past the table", {fq_hash_upper("FAR"), 1, 0, root, "Speedo.TGA"}, -1},
        {"no resource asked", {fq_hash_upper("FAR"), 1, 0, root, nullptr}, 6},
        {"wrong type", {fq_hash_upper("NEEDLE"), 2, 0, root, nullptr}, -1},
        {"wrong parent", {fq_hash_upper("NEEDLE"), 1, 0, fq_hash_upper("OTHER"), nullptr}, -1},
        {"root wanted, has a parent", {fq_hash_upper("NEEDLE"), 1, 1, 0, nullptr}, -1},
        {"root", {root, 5, 1, 0, nullptr}, 0},
        {"root without parent asked as child", {root, 5, 0, 0, nullptr}, -1},
        {"loose root object", {fq_hash_upper("LOOSE"), 1, 1, 0, nullptr}, 5},
        {"two objects of the name", {fq_hash_upper("TWIN"), 1, 0, root, nullptr}, -1},
        {"absent", {fq_hash_upper("NOPE"), 1, 1, 0, nullptr}, -1},
    };
    for (const row& r : rows) EXPECT_EQ(ha_lookup(&h.p, &r.q), r.want) << r.what;
    hud_query q = {root, 5, 1, 0, nullptr};
    EXPECT_EQ(ha_lookup(nullptr, &q), -1);
    EXPECT_EQ(ha_lookup(&h.p, nullptr), -1);
    // The same query found position 0 in the table above, so the cleared flag alone must make it
    // fail.
    h.p.objects[0].valid = 0;
    EXPECT_EQ(ha_lookup(&h.p, &q), -1);
    hud_package empty = {};
    EXPECT_EQ(ha_lookup(&empty, &q), -1);
}

TEST(HudAsset, PointTransform) {
    hud_package_object objs2[2] = {};
    hud_package_object& group = objs2[0];
    hud_package_object& child = objs2[1];
    group.type = 5;
    group.parent_index = -1;
    // Only the group's size scales. The child's size stays zero throughout, and the point would
    // collapse if it were applied as well.
    group.size[0] = 2, group.size[1] = 3, group.size[2] = 1;
    group.position[0] = 100, group.position[1] = 50;
    group.rotation[3] = 1;
    child.type = 1;
    child.parent_index = 0;
    child.pivot[0] = 1;
    child.position[0] = 10;
    // 90 degrees about z, given at twice the unit length.
    child.rotation[2] = (float)(2 * sin(M_PI / 4));
    child.rotation[3] = (float)(2 * cos(M_PI / 4));
    // The package only borrows the array on the stack, so it must not be passed to ha_free.
    hud_package pkg = {objs2, 2, nullptr, 0, 0};

    const float p[3] = {2, 0, 0};
    float out[3];
    ha_point(&pkg, -1, p, out, 0);
    EXPECT_FLOAT_EQ(out[0], 2);
    EXPECT_FLOAT_EQ(out[1], 0);
    // Child: v = (1, 0, 0) turned to (0, 1, 0); point = 10 + 1 + v = (11, 1).
    // Group: v = (11, 1) x size (2, 3) = (22, 3); point = (122, 53).
    ha_point(&pkg, 1, p, out, 0);
    EXPECT_NEAR(out[0], 122, 1e-4);
    EXPECT_NEAR(out[1], 53, 1e-4);
    // The angle turns only the first level: v (0, 1) becomes (-1, 0).
    ha_point(&pkg, 1, p, out, M_PI / 2);
    // The child's own 90 degrees and the extra 90 add up, giving (10, 0) in the group. Doubling x
    // and adding the position gives (120, 50).
    EXPECT_NEAR(out[0], (10 + 1 - 1) * 2 + 100, 1e-4);
    EXPECT_NEAR(out[1], 0 * 3 + 50, 1e-4);
    // A zero quaternion leaves the point as it is.
    child.rotation[2] = child.rotation[3] = 0;
    // The offset from the pivot stays (1, 0), so the child gives 12 and the group 12 x 2 + 100 =
    // 124.
    ha_point(&pkg, 1, p, out, 0);
    EXPECT_NEAR(out[0], (10 + 1 + 1) * 2 + 100, 1e-4);
    // A parent loop stops after 64 levels.
    group.parent_index = 1;
    // Child and group now point at each other. Half of the 64 levels are the group's, so x is
    // doubled 32 times, about 4e9, far below the limit of a float.
    ha_point(&pkg, 1, p, out, 0);
    EXPECT_TRUE(std::isfinite(out[0]));
}

// The texture hash drops a ".tga" or ".bmp" ending in any case before hashing, and leaves other
// endings in the name. One spelling of a track map is rewritten to another name first, and that
// test is on the exact case, as the two Track4000 lines show.
TEST(HudAsset, Hashes) {
    EXPECT_EQ(ha_hash("Speedo"), fq_hash_upper("SPEEDO"));
    EXPECT_EQ(ha_texture_hash("Speedo.TGA"), fq_hash_upper("Speedo"));
    EXPECT_EQ(ha_texture_hash("Speedo.tga"), fq_hash_upper("SPEEDO"));
    EXPECT_EQ(ha_texture_hash("Dial.BmP"), fq_hash_upper("DIAL"));
    EXPECT_EQ(ha_texture_hash("Dial.png"), fq_hash_upper("DIAL.PNG"));
    EXPECT_EQ(ha_texture_hash(".tga"), fq_hash_upper(""));
    EXPECT_EQ(ha_texture_hash("tga"), fq_hash_upper("TGA"));
    EXPECT_EQ(ha_texture_hash("Track4000_map.tga"), fq_hash_upper("TRACKMAP4000"));
    EXPECT_EQ(ha_texture_hash("TRACK4000_MAP.TGA"), fq_hash_upper("TRACK4000_MAP"));
    // 4092 letters and the ending make 4096 characters, the longest name accepted. One more gives
    // 0 instead of the hash of a cut name.
    std::string longest(4096 - 4, 'a');
    longest += ".tga";
    EXPECT_EQ(ha_texture_hash(longest.c_str()), fq_hash_upper(std::string(4092, 'a').c_str()));
    longest += "x";
    EXPECT_EQ(ha_texture_hash(longest.c_str()), 0u);
}

namespace {
fx_font hud_font_fixture() {
    fx_font f;
    f.name = "conduitmditc_tt21i";
    f.texture = "conduitmditc_tt21i_tex";
    f.hud = true;
    f.scale_x = 0.5f;
    f.scale_y = 0.25f;
    f.line_height = 23;
    // Glyph values follow from the index, so the expected ones can be worked out: glyph 3 has x 3
    // x 8 = 24 and advance 7 + 3 = 10, glyph 4 has width 5 + 4 % 3 = 6, and glyph 13 is in the
    // second row at y 12.
    for (int i = 0; i < 40; i++) {
        fx_glyph g;
        g.code = (uint16_t)('0' + i);
        g.w = (uint8_t)(5 + i % 3);
        g.h = 9;
        g.x = (uint16_t)(i * 8);
        g.y = (uint16_t)(i / 10 * 12);
        g.xoff = (int8_t)(i % 2 ? -3 : 2);
        g.yoff = (int8_t)-2;  // kept unsigned: 254
        g.advance = (uint16_t)(7 + i);
        f.glyphs.push_back(g);
    }
    return f;
}
}  // namespace

TEST(HudAsset, Font) {
    const fx_font src = hud_font_fixture();
    const fx_bytes p = fx_font_payload(src);
    hud_font f;
    ASSERT_EQ(ha_font(p.data(), p.size(), &f), 1);
    EXPECT_STREQ(f.name, "conduitmditc_tt21i");
    EXPECT_STREQ(f.texture, "conduitmditc_tt21i_tex");
    EXPECT_EQ(f.glyph_count, 40u);
    EXPECT_FLOAT_EQ(f.scale_x, 0.5f);
    EXPECT_FLOAT_EQ(f.scale_y, 0.25f);
    EXPECT_EQ(f.line_height, 23u);
    EXPECT_EQ(f.glyphs[3].code, '3');
    EXPECT_EQ(f.glyphs[3].offset_x, -3);
    EXPECT_EQ(f.glyphs[3].offset_y, 254);
    EXPECT_EQ(f.glyphs[3].atlas_x, 24);
    EXPECT_EQ(f.glyphs[13].atlas_y, 12);
    EXPECT_EQ(f.glyphs[3].advance, 10);
    EXPECT_EQ(f.glyphs[4].width, 6);
    // The toolkit's face reader takes the same payload.
    fq_face face = {};
    char err[128] = "";
    ASSERT_EQ(fq_face_parse(&face, p.data(), p.size(), err, sizeof err), 1) << err;
    EXPECT_EQ((uint64_t)face.glyph_count, f.glyph_count);
    EXPECT_EQ(face.line_height, f.line_height);
    fq_face_free(&face);
    // The glyph array belongs to the caller after a successful read.
    free(f.glyphs);

    auto patched = [&](size_t at, uint32_t v) {
        fx_bytes q = p;
        fx_patch_u32(&q, at, v);
        return q;
    };
    fx_bytes no_nul = p;
    // The texture name has the 256 bytes from offset 256 on. Filling them all leaves no terminator
    // before the font block begins at 512.
    memset(no_nul.data() + 256, 'x', 256);
    fx_bytes no_magic = p;
    no_magic[512] = 'f';
    const size_t F = 512;
    // These are the bit patterns of a quiet NaN and of -1.0, patched in as words.
    uint32_t nan_bits = 0x7FC00000u, neg_bits = 0xBF800000u;
    fx_font empty = hud_font_fixture();
    empty.glyphs.clear();
    struct row {
        const char* what;
        fx_bytes payload;
        int want;
    };
    // The block header ends at 640, so 639 bytes are one too few. Kerning belongs right behind the
    // glyphs at (40 + 8) x 16, and 49 rows miss it by one. 5000 glyphs of 16 bytes would need
    // 80000 bytes. A font without glyphs is still valid.
    const row rows[] = {
        {"639 bytes", fx_bytes(p.begin(), p.begin() + 639), 0},
        {"kerning offset off by one row", patched(F + 24, (40 + 9) * 16), 0},
        {"block length wrong", patched(F + 28, (uint32_t)p.size() - 511), 0},
        {"texture name without NUL", no_nul, 0},
        {"no FNTF", no_magic, 0},
        {"scale NaN", patched(F + 64, nan_bits), 0},
        {"scale negative", patched(F + 68, neg_bits), 0},
        {"scale zero", patched(F + 64, 0), 0},
        {"glyph count past the payload", patched(F + 8, (uint32_t)(5000u << 16 | 414)), 0},
        {"no glyphs", fx_font_payload(empty), 1},
    };
    for (const row& r : rows) {
        hud_font g;
        EXPECT_EQ(ha_font(r.payload.data(), r.payload.size(), &g), r.want) << r.what;
        if (!r.want) {
            EXPECT_EQ(g.glyphs, nullptr) << r.what;
        }
        free(g.glyphs);
    }
}
