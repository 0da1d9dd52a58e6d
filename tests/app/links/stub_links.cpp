// Link libraries with entries left out, built once per variant: the loader
// must treat them as the program's rules say.
#include <cstdint>

#define QM_EXPORT extern "C" __attribute__((visibility("default")))

QM_EXPORT int stub_wpos_calls = 0;
QM_EXPORT int stub_put_active = -1;

#ifdef STUB_NAVLINK
QM_EXPORT int _BLPutRx(int, const void*, int) { return 1; }
#endif

#ifdef STUB_PLACELNK
QM_EXPORT int _TPutLimit(int32_t, int32_t, int32_t, int32_t, int) { return 1; }
QM_EXPORT int _TPut_Cursor(int32_t, int32_t) { return 1; }
#ifndef OMIT_TGETMARK
QM_EXPORT int _TGetMark(int32_t*, int32_t*) { return 1; }
#endif
QM_EXPORT int _TPutWPos(int a, int b) {
    if (a == 2 && b == 21) ++stub_wpos_calls;
    return 1;
}
QM_EXPORT int _TGetActive() { return 0; }
#ifndef OMIT_TPUTACTIVE
QM_EXPORT int _TPutActive(int state) {
    stub_put_active = state;
    return 1;
}
#endif
#endif

#ifdef STUB_VIEWLINK
QM_EXPORT int _tPutRec(const void*, int) { return 1; }
QM_EXPORT int _tGetRec(void*, int) { return 1; }
QM_EXPORT int _tPutStatA(unsigned short) { return 1; }
QM_EXPORT unsigned short _tGetStatA() { return 0; }
QM_EXPORT int _tPutStatB(unsigned short) { return 1; }
QM_EXPORT unsigned short _tGetStatB() { return 0; }
QM_EXPORT int _tPutStatC(unsigned short) { return 1; }
#endif
