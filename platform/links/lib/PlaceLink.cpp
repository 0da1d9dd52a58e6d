// The place-name link: chart extent and picked cursor out, the place-name
// program's mark and state in.
#include <cstring>

#include "platform/links/LinkShm.h"

#define QM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
linkshm::PlaceLinkSegment* Segment() {
    static linkshm::PlaceLinkSegment* const s = linkshm::Attach<linkshm::PlaceLinkSegment>("placelnk");
    return s;
}
}  // namespace

QM_EXPORT int _TPutLimit(int32_t west, int32_t south, int32_t east, int32_t north, int scale) {
    auto* s = Segment();
    if (!s) return 0;
    const int32_t v[5] = {west, south, east, north, scale};
    s->limit.Write(v, sizeof v);
    return 1;
}

QM_EXPORT int _TPut_Cursor(int32_t lon, int32_t lat) {
    auto* s = Segment();
    if (!s) return 0;
    const int32_t v[2] = {lon, lat};
    s->cursor.Write(v, sizeof v);
    return 1;
}

QM_EXPORT int _TGetMark(int32_t* lon, int32_t* lat) {
    auto* s = Segment();
    int32_t v[2] = {0, 0};
    const bool ok = s && s->mark.Read(v, sizeof v);
    if (lon) *lon = v[0];
    if (lat) *lat = v[1];
    return ok ? 1 : 0;
}

QM_EXPORT int _TPutWPos(int a, int b) {
    auto* s = Segment();
    if (!s) return 0;
    const int32_t v[2] = {a, b};
    s->windowPos.Write(v, sizeof v);
    return 1;
}

QM_EXPORT int _TGetActive() {
    auto* s = Segment();
    return s ? s->active.load() : 0;
}

QM_EXPORT int _TPutActive(int state) {
    auto* s = Segment();
    if (!s) return 0;
    s->startRequest.store(state);
    return 1;
}
