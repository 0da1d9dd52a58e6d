#include "shared/StoreRecords.h"
#include "store/DbaseWin.h"

int16_t DbaseWin::PutPointRecord() {
    PointKey key{gPointRecord.objectId, gPointRecord.pointNumber};
    TFRMKEY(kPointKey, &key);
    PointRecord scratch{};
    const int16_t st = EQLREC(kPointKey, &key, &scratch);
    if (st == kIsamOk) {
        scratch = gPointRecord;
        return RWTREC(kPointFile, &scratch);
    }
    if (st != kIsamNoSuchKey) return st;
    return ADDREC(kPointFile, &gPointRecord);
}
