// The save-profile container and profile parser over arbitrary bytes; an
// accepted profile must serialise back to the very same file, and the pad
// blocks taken from it must hold only valid bindings. The same bytes read as
// a profile file must give the buffer parser's result and record. Each input
// runs twice: as it is, and resealed (the container's sizes, magic and
// checksums made to hold), since a mutation seldom keeps the checksums and
// would not reach the payload decoder otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/kz_bytes.h"
#include "settings/controls_sdl.h"
#include "settings/controls_store.h"
#include "settings/settings.h"

static void check_pads(save_profile* p) {
    controls_state* cx = (controls_state*)calloc(1, sizeof(controls_state));
    if (!cx) return;
    for (int i = 0; i < 5; i++) {
        cx->pads[i].present = 1;
        memcpy(cx->pads[i].guid, p->pads[i + 1].guid, 16);
    }
    cs_pads_load(p, cx);
    for (int i = 0; i < 5; i++) {
        const pad_mapping& m = cx->pads[i].mapping;
        if (m.steer_code % 4 || m.steer_code < 0 || m.steer_code > 28) __builtin_trap();
        for (int k = 0; k < 32; k++)
            if (m.actions[k] < 0 || m.actions[k] > 62) __builtin_trap();
    }
    free(cx);
}

static std::string g_root;

static void remove_root(void) {
    unlink((g_root + "/P/P").c_str());
    rmdir((g_root + "/P").c_str());
    rmdir(g_root.c_str());
}

// A private profile root under the temporary folder, made once.
static const char* profile_root(void) {
    std::string& root = g_root;
    if (root.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string templ = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/fuzz_profile.XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) return nullptr;
        root = buf.data();
        atexit(remove_root);
        if (mkdir((root + "/P").c_str(), 0700) != 0) return nullptr;
    }
    return root.c_str();
}

static void check_file_load(const uint8_t* data, size_t size, const save_profile* parsed, int parsed_result) {
    const char* root = profile_root();
    if (!root) return;
    std::string file = std::string(root) + "/P/P";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    size_t done = 0;
    while (done < size) {
        ssize_t w = write(fd, data + done, size - done);
        if (w <= 0) break;
        done += (size_t)w;
    }
    close(fd);
    if (done != size) return;
    save_profile* q = (save_profile*)calloc(1, sizeof(save_profile));
    if (!q) return;
    int r = st_profile_load(root, "P", q);
    // Only the empty input differs: the buffer parser refuses a null buffer.
    if (size && r != parsed_result) __builtin_trap();
    if (r == 0 && memcmp(q, parsed, sizeof(save_profile)) != 0) __builtin_trap();
    free(q);
}

static void check_profile(const uint8_t* base, size_t size) {
    st_container_parts parts;
    if (base && st_container_parse(base, size, &parts) == 0) {
        if (parts.a < base || parts.b < parts.a || (size_t)(parts.b - base) + parts.size_b > size) __builtin_trap();
    }
    save_profile* p = (save_profile*)calloc(1, sizeof(save_profile));
    if (!p) return;
    int parsed = base ? st_profile_parse(base, size, p) : -5;
    check_file_load(base, size, p, parsed);
    if (parsed == 0) {
        std::vector<uint8_t> out(ST_PROFILE_FILE);
        if (st_profile_serialize(p, out.data(), out.size()) != ST_PROFILE_FILE) __builtin_trap();
        save_profile* q = (save_profile*)calloc(1, sizeof(save_profile));
        if (q) {
            if (st_profile_parse(out.data(), out.size(), q) != 0) __builtin_trap();
            std::vector<uint8_t> again(ST_PROFILE_FILE);
            st_profile_serialize(q, again.data(), again.size());
            if (again != out) __builtin_trap();
            free(q);
        }
        check_pads(p);
    }
    free(p);
}

// The input's parts (their sizes cut to the bytes there are) in a container
// whose head holds; empty when there is no head.
static std::vector<uint8_t> resealed(const uint8_t* data, size_t size) {
    if (size < ST_CONTAINER_HEAD || size > 0xFFFFFFFFu) return {};
    uint64_t room = size - ST_CONTAINER_HEAD;
    uint64_t sa = std::min<uint64_t>(kz_rd_u32(data + ST_CONTAINER_SIZE_A_AT), room);
    uint64_t sb = std::min<uint64_t>(kz_rd_u32(data + ST_CONTAINER_SIZE_B_AT), room - sa);
    std::vector<uint8_t> out(ST_CONTAINER_HEAD + sa + sb);
    const uint8_t* a = data + ST_CONTAINER_HEAD;
    if (st_container_build(out.data(), out.size(), a, (uint32_t)sa, a + sa, (uint32_t)sb) != out.size()) return {};
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> buf(data, data + size);
    check_profile(buf.empty() ? nullptr : buf.data(), buf.size());
    std::vector<uint8_t> sealed = resealed(buf.data(), buf.size());
    if (!sealed.empty() && sealed != buf) check_profile(sealed.data(), sealed.size());
    return 0;
}
