#include "shared/StoreRecords.h"

IdRecord gIdRecord;
IdRecord gPickedIdRecord;
PointRecord gPointRecord;
InfoRecord gInfoRecord;
SetupRecord gSetupRecord;
int16_t gDbError;
