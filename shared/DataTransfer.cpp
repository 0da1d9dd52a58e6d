#include "shared/DataTransfer.h"

AreaFilter gAreaFilter{};
char gFilePath[kFilePathSize];
char gFileTitle[kFilePathSize];
std::atomic<uint8_t> gDataTransferBusy{0};
char gBackupPassword[kBackupPasswordSize] = {};
int32_t gDepthExportCount = 0;
uint32_t gCopyJob[2] = {};
uint8_t gCopyJobAreaMarked = 0;
