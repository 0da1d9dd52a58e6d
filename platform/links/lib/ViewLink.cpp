// The 3D view link: the view record and three status words, shared with
// the viewer. Both sides put and get; a get returns the last put of either.
#include "platform/links/LinkShm.h"

#define QM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
linkshm::ViewLinkSegment* Segment() {
    static linkshm::ViewLinkSegment* const s = linkshm::Attach<linkshm::ViewLinkSegment>("viewlink");
    return s;
}
int PutStat(int which, unsigned short word) {
    auto* s = Segment();
    if (!s) return 0;
    s->status[which].store(word);
    return 1;
}
unsigned short GetStat(int which) {
    auto* s = Segment();
    return s ? s->status[which].load() : 0;
}
}  // namespace

QM_EXPORT int _tPutRec(const void* record, int length) {
    auto* s = Segment();
    if (!s || !record) return 0;
    s->record.Write(record, length);
    return 1;
}

QM_EXPORT int _tGetRec(void* record, int length) {
    auto* s = Segment();
    if (!s || !record) return 0;
    return s->record.Read(record, length) ? 1 : 0;
}

QM_EXPORT int _tPutStatA(unsigned short w) { return PutStat(0, w); }
QM_EXPORT unsigned short _tGetStatA() { return GetStat(0); }
QM_EXPORT int _tPutStatB(unsigned short w) { return PutStat(1, w); }
QM_EXPORT unsigned short _tGetStatB() { return GetStat(1); }
QM_EXPORT int _tPutStatC(unsigned short w) { return PutStat(2, w); }
QM_EXPORT unsigned short _tGetStatC() { return GetStat(2); }
