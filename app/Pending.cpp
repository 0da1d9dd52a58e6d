#include "app/Pending.h"

#include "app/Companions.h"
#include "app/Links.h"
#include "platform/win/WindowTitles.h"

#include "nav/SerialPorts.h"
#include "platform/chart/ChartDb.h"
#include "platform/chart/Dictionary.h"
#include "platform/chart/Present.h"
#include "platform/tide/TideLib.h"
#include "shared/Globals.h"

bool TopLevelWindowExists(const char* title) { return WindowTitleExists(title); }
void LoadLinkLibraries() { LoadLinkModules(gWindowTitle); }
void ReleaseLinkLibraries() { FreeNavLinkModule(); }
void StartGenerator() { StartCompanion(kGeneratorCommand, gGeneratorProcess); }
void EndCompanions() {
    EndCompanion(gGeneratorProcess);
    EndCompanion(gViewerProcess);
}

void CreateStopEvent() { CreateCommStopEvent(); }
void CloseStopEvent() { CloseCommStopEvent(); }

void CreateChartEngineObjects() {
    auto* dict = new TCm93Dictionary("CM93Dictionary", gDictionaryDir);
    gChartDictionary = dict;
    gPresLib = new TPresLib(dict, "INT1Pres", gDictionaryDir);
    dict->SetPresentation(gPresLib);
    gEngineHosTable = _HosTable;
    gGeoDb = new TCm93Db(dict, gChartRootDir, gEngineBufferPages, gDictionaryDir);
}

void ReleaseChartEngineObjects() {
    delete gGeoDb;
    gGeoDb = nullptr;
    delete gPresLib;
    gPresLib = nullptr;
    delete gChartDictionary;
    gChartDictionary = nullptr;
}

int LoadTideData(const char* folder) { return TD_LoadDataFiles(folder); }
void ReleaseTideData() { TD_DoneTides(); }
