#include "shared/StoreRecords.h"

IdRecord gIdRecord;
IdRecord gPickedIdRecord;
uint8_t gPickedObjectValid = 0;
PointRecord gPointRecord;
InfoRecord gInfoRecord;
SetupRecord gSetupRecord;
int16_t gDbError;
