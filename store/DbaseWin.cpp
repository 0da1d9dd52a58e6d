#include "store/DbaseWin.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/win/MsgBox.h"
#include "shared/Services.h"
#include "shared/StoreRecords.h"
#include "store/RecordFileRepair.h"

// Built by the configuration reader.
char gDbFileNames[kDbFileCount][256];
// Set by the link loader; the seabed file is used only while it is set.
bool gViewLinkEnabled = true;

DbaseWin* gDbaseWin = nullptr;

namespace {

constexpr int16_t kFixedFileMode = 0x42;
constexpr int16_t kVariableFileMode = 0x46;
constexpr uint16_t kExtension = 4096;
constexpr int16_t kSigned = kIsamSegmentSigned;

const IsamSegment kIdKindId[] = {{2, 2, kSigned}, {4, 4, kSigned}};
const IsamSegment kIdKindPos[] = {{2, 2, kSigned}, {8, 4, kSigned}, {12, 4, kSigned}};
const IsamSegment kIdId[] = {{4, 4, kSigned}};
const IsamKeyDef kIdKeys[] = {
    {6, 0, 0, 0, 0, 2, kIdKindId, "", nullptr, nullptr, nullptr},
    {10, 0, 0, 0, 0, 3, kIdKindPos, "", nullptr, nullptr, nullptr},
    {4, 0, 0, 0, 0, 1, kIdId, "", nullptr, nullptr, nullptr},
};
const IsamSegment kPointSegs[] = {{2, 4, kSigned}, {6, 2, kSigned}};
const IsamKeyDef kPointKeys[] = {{6, 0, 0, 0, 0, 2, kPointSegs, "", nullptr, nullptr, nullptr}};
const IsamSegment kInfoSegs[] = {{2, 4, kSigned}, {6, 2, kSigned}};
const IsamKeyDef kInfoKeys[] = {{6, 0, 0, 0, 0, 2, kInfoSegs, "", nullptr, nullptr, nullptr}};
const IsamSegment kSeabedSegs[] = {{2, 2, kSigned}, {4, 2, kSigned}};
const IsamKeyDef kSeabedKeys[] = {{4, 0, 0, 0, 0, 2, kSeabedSegs, "", nullptr, nullptr, nullptr}};

struct FileInfo {
    int16_t number;
    uint16_t recordLength;
    int16_t mode;
    int16_t keyCount;
    const IsamKeyDef* keys;
    const char* label;  // in the step captions
};
const FileInfo kFiles[kDbFileCount] = {
    {kIdFile, sizeof(IdRecord), kFixedFileMode, 3, kIdKeys, "ID"},
    {kPointFile, sizeof(PointRecord), kFixedFileMode, 1, kPointKeys, "POINT"},
    {kInfoFile, kInfoHeadSize, kVariableFileMode, 1, kInfoKeys, "INFO"},
    {kSeabedFile, 6, kVariableFileMode, 1, kSeabedKeys, "SEABED"},
};

// A backslash in the configured folder is a separator here.
std::string DbPath(const char* configured) {
    std::string p(configured, strnlen(configured, 256));
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

void RemoveIndex(const std::string& dataPath) {
    std::error_code ec;
    std::filesystem::remove(dataPath + ".idx", ec);
}

void Fail(int16_t status, const std::string& step, const std::string& detail = {}) {
    gDbError = status;
    if (detail.empty())
        ShowDbError(nullptr, step.c_str());
    else
        ShowDbError(nullptr, step.c_str(), detail);
}

// Always false: the caller stops at once, so no box follows.
bool FailFatal(int16_t status, const std::string& step, const std::string& detail = {}) {
    Fail(status, step, detail);
    ReportFatalError("Exit");
    return false;
}

bool InUse(int which) { return which != kDbNameSeabed || gViewLinkEnabled; }

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

DbaseWin* gDamageHandlerOwner = nullptr;

IsamFileDef Definition(int which, const std::string& path) {
    const FileInfo& f = kFiles[which];
    return IsamFileDef{path.c_str(), f.number, f.recordLength, kExtension, f.mode, f.keyCount,
                       kExtension, kFixedFileMode, f.keys, "", "", 0};
}

void SetSetupRecordHeader() {
    gSetupRecord.resourceType = 65537;
    gSetupRecord.resourceNumber = 1;
    std::memcpy(gSetupRecord.resourceName, "Setup", 6);
}

// A fresh settings record: zeros behind its header.
int16_t AddFreshSetupRecord() {
    SetupRecord fresh{};
    std::memcpy(&fresh, &gSetupRecord, 14);
    return ADDRES(kIdFile, &fresh, kSetupRecordSize);
}

}  // namespace

void ShowDbError(const void* window, const char* step) { ShowDbError(window, step, std::string()); }

void ShowDbError(const void* window, const char* step, const std::string& detail) {
    (void)window;  // boxes have no owner
    char text[32];
    std::snprintf(text, sizeof text, "db-error: %d", gDbError);
    std::string all = text;
    if (!detail.empty()) all += "\n" + detail;
    ShowMessageBox(all.c_str(), step ? step : "", MB_TASKMODAL | MB_ICONEXCLAMATION);
}

DbaseWin::DbaseWin(double* depthLimit) : depthLimit_(depthLimit ? depthLimit : &ownDepthLimit_) {
    for (int i = 0; i < kDbFileCount; ++i) {
        paths_[i] = DbPath(gDbFileNames[i]);
        defs_[i] = Definition(i, paths_[i]);
    }
    SetSetupRecordHeader();

    for (int i = 0; i < kDbFileCount; ++i) existedAtStart_[i] = Exists(paths_[i]);
    IsamSetDamageHandler(&ReportDamageDuringRun, this);
    gDamageHandlerOwner = this;

    if (int16_t st = INTISAM(18, 15, 8)) Fail(st, "Init");
    for (int i = 0; i < kDbFileCount; ++i)
        if (InUse(i) && !OpenOrCreate(i)) return;  // the program ends: no more boxes
}

DbaseWin::~DbaseWin() {
    // The files stay open: every completed call is on disk already.
    if (gDbaseWin == this) gDbaseWin = nullptr;
    if (gDamageHandlerOwner == this) {
        IsamSetDamageHandler(nullptr, nullptr);
        gDamageHandlerOwner = nullptr;
    }
}

void DbaseWin::SetupWindow() { gDbaseWin = this; }

bool DbaseWin::OpenOrCreate(int which) {
    const IsamFileDef& def = defs_[which];
    const std::string label = kFiles[which].label;
    int16_t st = OPNIFIL(&def);
    if (st == kIsamOk) {
        if (which == kDbNameId && GETFIL(kIdFile, kFileQueryMode) != kFixedFileMode) {
            gDbError = 1;
            ShowDbError(nullptr, "Use single user database and DLL!");
            ReportFatalError("Exit");
            return false;
        }
        return true;
    }
    if (st == kIsamCannotOpen && !Exists(paths_[which])) return RecreateMissing(which);
    RemoveIndex(paths_[which]);  // an index of the older layout; the keys come from the records
    if (st == kIsamIndexDamaged || st == kIsamDamagedRecord) return RepairDamaged(which, st);
    if (st == kIsamNotOurFile) {
        Fail(st, "Open " + label, DamagedFileText(paths_[which]));
        return Salvage(which, "Rebuild " + label);
    }
    // Unreadable for another reason (in use, no access): nothing is kept
    // aside or made over it.
    if (!(which == kDbNameSeabed && st == 15)) Fail(st, "Open " + label, UnusableFileText(paths_[which], st));
    st = RBLIFIL(&def);
    if (st == kIsamOk) return Reopen(which);
    Fail(st, "Rebuild " + label, UnusableFileText(paths_[which], st));
    return Create(which);
}

bool DbaseWin::Vanished(int which) const {
    const std::string& path = paths_[which];
    if (Exists(path + ".idx") || Exists(path + "-journal")) return true;
    // The seabed file comes and goes with the 3D view link.
    if (which == kDbNameSeabed) return false;
    for (int i = 0; i < kDbFileCount; ++i)
        if (i != which && i != kDbNameSeabed && existedAtStart_[i]) return true;
    return false;
}

bool DbaseWin::RecreateMissing(int which) {
    const std::string label = kFiles[which].label;
    const std::string& path = paths_[which];
    if (Vanished(which))
        Fail(kIsamCannotOpen, "Open " + label, VanishedText(path, KeepIndexAside(path)));
    else
        Fail(kIsamCannotOpen, "Open " + label, FirstStartText(path));
    Fail(RBLIFIL(&defs_[which]), "Rebuild " + label, NewFileText(path));
    return Create(which);
}

bool DbaseWin::RepairDamaged(int which, int16_t found) {
    const std::string label = kFiles[which].label;
    IsamRepairReport report;
    int16_t st = IsamRebuild(&defs_[which], &report);
    if (st == kIsamOk) {
        Fail(found, "Open " + label, RebuiltText(paths_[which], found, report));
        return Reopen(which);
    }
    Fail(found, "Open " + label, DamagedFileText(paths_[which]));
    if (st == kIsamNotOurFile) return Salvage(which, "Rebuild " + label);
    return FailFatal(st, "Rebuild " + label, UnusableFileText(paths_[which], st));
}

bool DbaseWin::Salvage(int which, const std::string& step) {
    IsamRepairReport report;
    int16_t st = IsamSalvage(&defs_[which], &report);
    if (st != kIsamOk) return FailFatal(st, step, UnusableFileText(paths_[which], st));
    Fail(kIsamNotOurFile, step, SalvagedText(paths_[which], report));
    if (!Reopen(which)) return false;
    SetupRecord probe;
    if (which == kDbNameId && GETRES(kIdFile, "Setup", &probe, kSetupRecordSize, kResourceByName) != kIsamOk) {
        if (int16_t add = AddFreshSetupRecord()) Fail(add, "Add Resource");
    }
    return true;
}

bool DbaseWin::Create(int which) {
    const std::string label = kFiles[which].label;
    int16_t st = CREIFIL(&defs_[which]);
    if (st != kIsamOk) return FailFatal(st, "Create " + label, UnusableFileText(paths_[which], st));
    if (which == kDbNameId) {
        st = AddFreshSetupRecord();
        if (st != kIsamOk) Fail(st, "Add Resource");
    }
    return true;
}

bool DbaseWin::Reopen(int which) {
    int16_t st = OPNIFIL(&defs_[which]);
    if (st != kIsamOk)
        return FailFatal(st, std::string("ReOpen ") + kFiles[which].label, UnusableFileText(paths_[which], st));
    return true;
}

int16_t CreateMissingRecordFiles() {
    int16_t st = INTISAM(18, 15, 8);
    if (st != kIsamOk) return st;
    SetSetupRecordHeader();
    for (int i = 0; i < kDbFileCount; ++i) {
        const std::string path = DbPath(gDbFileNames[i]);
        const IsamFileDef def = Definition(i, path);
        st = CREIFIL(&def);
        if (st == kIsamFileExists) continue;
        if (st != kIsamOk) return st;
        if (i == kDbNameId) st = AddFreshSetupRecord();
        CLIFIL(&def);
        if (st != kIsamOk) return st;
    }
    return kIsamOk;
}

void DbaseWin::RebuildDatabase() {
    for (int i = 0; i < kDbFileCount; ++i) {
        if (!InUse(i)) continue;
        const IsamFileDef& def = defs_[i];
        const std::string label = kFiles[i].label;
        int16_t st = CLIFIL(&def);
        if (st != kIsamOk) {
            FailFatal(st, "Close " + label);
            return;
        }
        RemoveIndex(paths_[i]);
        IsamRepairReport report;
        st = IsamRebuild(&def, &report);
        if (st == kIsamNotOurFile) {
            if (!Salvage(i, "Rebuild " + label)) return;
            continue;
        }
        if (st != kIsamOk) {
            FailFatal(st, "Rebuild " + label, UnusableFileText(paths_[i], st));
            return;
        }
        if (report.leftOut > 0) Fail(kIsamDamagedRecord, "Rebuild " + label, RebuiltText(paths_[i], kIsamDamagedRecord, report));
        if (!Reopen(i)) return;
    }
}

int32_t DbaseWin::NewObjectId() {
    int64_t candidate = 0;
    for (;;) {
        candidate += 1 + std::rand() % 100;
        if (candidate > INT32_MAX) candidate = 1 + std::rand() % 100;
        // 65535 stands for a route without a stored record.
        if (candidate == 65535) continue;
        IdIdKey key{static_cast<int32_t>(candidate)};
        TFRMKEY(kIdIdKey, &key);
        if (EQLKEY(kIdIdKey, &key)) continue;
        // Points left without their object would pass to the new one. A
        // one-entry batch looks without moving the POINT file's current record.
        IsamBatchRequest probe{};
        PointKey pk{static_cast<int32_t>(candidate), 0};
        TFRMKEY(kPointKey, &pk);
        std::memcpy(probe.key, &pk, sizeof pk);
        probe.keyLength = 4;
        uint8_t entry[4 + sizeof(PointRecord)];
        int16_t st = BATSET(kPointKey, &probe, entry, sizeof entry, kBatchStart);
        BATSET(kPointKey, nullptr, nullptr, 0, kBatchEnd);
        if (st == kIsamOk && probe.total > 0) continue;
        return static_cast<int32_t>(candidate);
    }
}

void DbaseWin::DeleteUserObject(int kind, int32_t id) {
    IdKindIdKey k1{static_cast<int16_t>(kind & 0xFFFF), id};
    TFRMKEY(kIdKindIdKey, &k1);
    if (EQLREC(kIdKindIdKey, &k1, &gIdRecord) == kIsamOk && gIdRecord.kind == kind) {
        gDbError = DELREC(kIdFile);
        PointKey k5{id, 0};
        TFRMKEY(kPointKey, &k5);
        int16_t st = GTEREC(kPointKey, &k5, &gPointRecord);
        while (st == kIsamOk && gPointRecord.objectId == id) {
            gDbError = DELREC(kPointFile);
            st = NXTREC(kPointKey, &gPointRecord);
        }
    }
    InfoKey k7{id, 0};
    TFRMKEY(kInfoKey, &k7);
    if (EQLREC(kInfoKey, &k7, &gInfoRecord) == kIsamOk) gDbError = DELVREC(kInfoFile);
}

uint32_t ValidateSetupTime(uint32_t stored) { return stored >= 630000000u ? stored : 631148400u; }
