#include "platform/isam/Isam.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes = std::string;  // binary-safe byte string: keys and record images

// Marks our two kinds of database file ("QMDF" and "QMIX").
constexpr int kDataApplicationId = 0x514D4446;
constexpr int kIndexApplicationId = 0x514D4958;
constexpr int kMaxKeyLength = 64;

class Stmt {
public:
    Stmt() = default;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { sqlite3_finalize(stmt_); }
    void Finalize() {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }

    bool Prepare(sqlite3* db, const std::string& sql) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) ==
               SQLITE_OK;
    }
    sqlite3_stmt* get() const { return stmt_; }
    // Resets and clears bindings so that a statement never holds a read open.
    void Reset() const {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    void Bind(int i, int64_t v) const { sqlite3_bind_int64(stmt_, i, v); }
    void Bind(int i, const Bytes& b) const {
        sqlite3_bind_blob(stmt_, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    }
    void BindBlob(int i, const void* p, size_t n) const {
        sqlite3_bind_blob(stmt_, i, n ? p : "", static_cast<int>(n), SQLITE_TRANSIENT);
    }
    void BindText(int i, const char* s) const { sqlite3_bind_text(stmt_, i, s, -1, SQLITE_TRANSIENT); }
    int Step() const { return sqlite3_step(stmt_); }
    int64_t Int(int c) const { return sqlite3_column_int64(stmt_, c); }
    Bytes Blob(int c) const {
        const void* p = sqlite3_column_blob(stmt_, c);
        int n = sqlite3_column_bytes(stmt_, c);
        return p ? Bytes(static_cast<const char*>(p), static_cast<size_t>(n)) : Bytes();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

struct Key {
    int16_t number = 0;
    int16_t length = 0;
    std::vector<IsamSegment> segments;
    Stmt insert, remove, equal, gte, gt, lte, lt, first, batchCount, batchRows;
    // Batch read state.
    bool batchActive = false;
    Bytes batchPrefix, batchUpper, batchLast;
    int32_t batchTotal = 0, batchAvailable = 0;
};

struct File;
void DetachFile(File& f);

struct File {
    File();
    sqlite3* db = nullptr;  // the shared connection
    // Schema names of the data file and its index on that connection.
    std::string ds, xs;
    bool dataAttached = false, indexAttached = false;
    std::string name;
    int16_t number = 0;
    uint16_t recordLength = 0;
    bool variable = false;
    int32_t mode = 0;
    int64_t generation = 0;
    std::vector<std::unique_ptr<Key>> keys;
    Stmt readRecord, insertRecord, updateRecord, deleteRecord, bumpData, bumpIndex;
    Stmt addResource, updateResource, getResource;
    Stmt begin, commit, rollback, savepoint, release, rollbackTo;
    // The current record: its position, its whole image and its key values.
    // The key values stay after a delete so that walks can go on.
    bool hasCurrent = false;
    bool currentDeleted = false;
    int64_t currentPos = 0;
    Bytes currentData;
    std::vector<Bytes> currentKeys;

    // Its statements are finalised and both databases leave the connection.
    ~File() { DetachFile(*this); }
    void FinalizeAll() {
        for (Stmt* st : {&readRecord, &insertRecord, &updateRecord, &deleteRecord, &bumpData, &bumpIndex,
                         &addResource, &updateResource, &getResource, &begin, &commit, &rollback, &savepoint,
                         &release, &rollbackTo})
            st->Finalize();
        for (auto& k : keys)
            for (Stmt* st : {&k->insert, &k->remove, &k->equal, &k->gte, &k->gt, &k->lte, &k->lt, &k->first,
                             &k->batchCount, &k->batchRows})
                st->Finalize();
    }
};

std::recursive_mutex gLock;
bool gInitialised = false;
int gFileLimit = 0;
std::map<int16_t, std::unique_ptr<File>> gFiles;        // by data file number
std::map<int16_t, std::pair<File*, size_t>> gKeyIndex;  // key number -> file, key slot

// Every data file and index is attached to one connection, so that one
// transaction can span several files. Its main database is a file of its
// own that is never written: SQLite commits a transaction across several
// attached databases atomically (through a super-journal) only when main
// is a real file. The connection lives while any file is attached.
sqlite3* gHub = nullptr;
int gLiveFiles = 0;
constexpr const char* kHubName = ".records-hub";

// The open batch: one transaction over these data files.
bool gBatchOpen = false;
std::vector<int16_t> gBatchFiles;

// ---- helpers ---------------------------------------------------------------

std::string UriFor(const std::string& path, bool create) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    uri += create ? "?mode=rwc" : "?mode=rw";
    return uri;
}

std::string IndexPath(const std::string& name) { return name + ".idx"; }

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Signed little-endian segments become big-endian with the sign bit flipped,
// so that byte order is numeric order.
void ToIndexForm(const std::vector<IsamSegment>& segs, uint8_t* key) {
    size_t at = 0;
    for (const IsamSegment& s : segs) {
        uint8_t* p = key + at;
        if (s.mode == kIsamSegmentSigned && s.length > 0) {
            for (int i = 0, j = s.length - 1; i < j; ++i, --j) std::swap(p[i], p[j]);
            p[0] ^= 0x80;
        }
        at += static_cast<size_t>(s.length);
    }
}

Bytes KeyOf(const Key& k, const Bytes& record) {
    Bytes key;
    key.reserve(static_cast<size_t>(k.length));
    for (const IsamSegment& s : k.segments) key.append(record, static_cast<size_t>(s.offset), static_cast<size_t>(s.length));
    ToIndexForm(k.segments, reinterpret_cast<uint8_t*>(key.data()));
    return key;
}

// A text form of the definition's shape, kept in both files: a file opened
// with another definition is not ours.
std::string Signature(const IsamFileDef& def) {
    std::string s = "rec=" + std::to_string(def.recordLength) +
                    ";var=" + std::to_string((def.dataFileMode & kIsamVariableLength) ? 1 : 0);
    for (int k = 0; k < def.keyCount; ++k) {
        const IsamKeyDef& kd = def.keys[k];
        s += ";key=" + std::to_string(kd.keyLength) + ":";
        for (int i = 0; i < kd.segmentCount; ++i) {
            const IsamSegment& g = kd.segments[i];
            s += std::to_string(g.offset) + "/" + std::to_string(g.length) + "/" + std::to_string(g.mode) + ",";
        }
    }
    return s;
}

int16_t CheckDefinition(const IsamFileDef* def) {
    if (!gInitialised) return kIsamNotInitialised;
    if (!def || !def->fileName || !def->fileName[0] || def->recordLength == 0 || def->keyCount < 0 ||
        (def->keyCount > 0 && !def->keys))
        return kIsamBadDefinition;
    if (def->dataFileNumber < 0 || def->dataFileNumber + def->keyCount >= gFileLimit) return kIsamBadFileNumber;
    for (int k = 0; k < def->keyCount; ++k) {
        const IsamKeyDef& kd = def->keys[k];
        if (kd.duplicates != 0 || kd.segmentCount <= 0 || !kd.segments || kd.keyLength <= 0 ||
            kd.keyLength > kMaxKeyLength)
            return kIsamBadDefinition;
        int sum = 0;
        for (int i = 0; i < kd.segmentCount; ++i) {
            const IsamSegment& g = kd.segments[i];
            if (g.offset < 0 || g.length <= 0 || g.offset + g.length > def->recordLength) return kIsamBadDefinition;
            if (g.mode != kIsamSegmentSigned && g.mode != kIsamSegmentBytes) return kIsamBadDefinition;
            sum += g.length;
        }
        if (sum != kd.keyLength) return kIsamBadDefinition;
    }
    return kIsamOk;
}

bool NumbersFree(const IsamFileDef* def) {
    if (gFiles.count(def->dataFileNumber)) return false;
    for (int k = 0; k <= def->keyCount; ++k)
        if (gKeyIndex.count(static_cast<int16_t>(def->dataFileNumber + k)) || gFiles.count(static_cast<int16_t>(def->dataFileNumber + k)))
            return false;
    return true;
}

std::unique_ptr<File> NewFile(const IsamFileDef* def) {
    auto f = std::make_unique<File>();
    f->name = def->fileName;
    f->number = def->dataFileNumber;
    f->ds = "d" + std::to_string(def->dataFileNumber);
    f->xs = "x" + std::to_string(def->dataFileNumber);
    f->recordLength = def->recordLength;
    f->variable = (def->dataFileMode & kIsamVariableLength) != 0;
    f->mode = def->dataFileMode;
    for (int k = 0; k < def->keyCount; ++k) {
        auto key = std::make_unique<Key>();
        key->number = static_cast<int16_t>(def->dataFileNumber + 1 + k);
        key->length = def->keys[k].keyLength;
        key->segments.assign(def->keys[k].segments, def->keys[k].segments + def->keys[k].segmentCount);
        f->keys.push_back(std::move(key));
    }
    return f;
}

int16_t OpenDatabase(const std::string& path, bool create, sqlite3** db) {
    *db = nullptr;
    int rc = sqlite3_open_v2(UriFor(path, create).c_str(), db,
                             // The URI's mode decides; the flags only must not forbid
                             // creating, or no attached index could be created.
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(*db);
        *db = nullptr;
        return kIsamCannotOpen;
    }
    sqlite3_extended_result_codes(*db, 1);
    return kIsamOk;
}

// The shared connection, opened on the hub file in the folder of the first
// file that needs it.
int16_t Hub(const std::string& firstFile) {
    if (gHub) return kIsamOk;
    fs::path folder = fs::path(firstFile).parent_path();
    if (folder.empty()) folder = ".";
    if (OpenDatabase((folder / kHubName).string(), true, &gHub)) return kIsamCannotOpen;
    return kIsamOk;
}

int16_t AttachAs(sqlite3* db, const std::string& path, const std::string& schema, bool create);

// Single-value query of a pragma or select; false on any error.
bool QueryInt(sqlite3* db, const std::string& sql, int64_t* out) {
    Stmt s;
    if (!s.Prepare(db, sql)) return false;
    if (s.Step() != SQLITE_ROW) return false;
    *out = s.Int(0);
    return true;
}

bool QuickCheckOk(sqlite3* db, const char* schema) {
    Stmt s;
    if (!s.Prepare(db, std::string("PRAGMA ") + schema + ".quick_check")) return false;
    if (s.Step() != SQLITE_ROW) return false;
    const unsigned char* t = sqlite3_column_text(s.get(), 0);
    return t && std::strcmp(reinterpret_cast<const char*>(t), "ok") == 0;
}

bool SetDurability(sqlite3* db, const char* schema) {
    std::string s = schema;
    // Rollback journal (not WAL): a transaction across the data file and its
    // attached index file is then atomic. Exclusive locking keeps the files
    // to this process and spares re-reading the schema on every call.
    return Exec(db, ("PRAGMA " + s + ".locking_mode=EXCLUSIVE").c_str()) &&
           Exec(db, ("PRAGMA " + s + ".synchronous=FULL").c_str()) &&
           Exec(db, ("PRAGMA " + s + ".journal_mode=DELETE").c_str());
}

struct DataMeta {
    std::string signature;
    int64_t mode = 0;
    int64_t generation = 0;
    Bytes uid;
};

// Checks that the open database is one of our data files of this definition.
int16_t ValidateData(File& f, const IsamFileDef* def, DataMeta* meta) {
    sqlite3* db = f.db;
    const std::string& d = f.ds;
    int64_t appId = 0;
    if (!QueryInt(db, "PRAGMA " + d + ".application_id", &appId) || appId != kDataApplicationId) return kIsamNotOurFile;
    if (!QuickCheckOk(db, d.c_str())) return kIsamNotOurFile;
    Stmt s;
    if (!s.Prepare(db, "SELECT signature, mode, generation, uid FROM " + d + ".qm_file WHERE id = 1")) return kIsamNotOurFile;
    if (s.Step() != SQLITE_ROW) return kIsamNotOurFile;
    meta->signature = s.Blob(0);
    meta->mode = s.Int(1);
    meta->generation = s.Int(2);
    meta->uid = s.Blob(3);
    if (meta->signature != Signature(*def) || meta->uid.empty()) return kIsamNotOurFile;
    Stmt t;
    if (!t.Prepare(db, "SELECT pos, data FROM " + d + ".qm_records LIMIT 1") ||
        !t.Prepare(db, "SELECT type, number, name, data FROM " + d + ".qm_resources LIMIT 1"))
        return kIsamNotOurFile;
    return kIsamOk;
}

bool PrepareFile(File& f) {
    sqlite3* db = f.db;
    const std::string d = f.ds + ".", x = f.xs + ".";
    bool ok = f.readRecord.Prepare(db, "SELECT data FROM " + d + "qm_records WHERE pos = ?1") &&
              f.insertRecord.Prepare(db, "INSERT INTO " + d + "qm_records(data) VALUES(?1)") &&
              f.updateRecord.Prepare(db, "UPDATE " + d + "qm_records SET data = ?1 WHERE pos = ?2") &&
              f.deleteRecord.Prepare(db, "DELETE FROM " + d + "qm_records WHERE pos = ?1") &&
              f.bumpData.Prepare(db, "UPDATE " + d + "qm_file SET generation = ?1 WHERE id = 1") &&
              f.bumpIndex.Prepare(db, "UPDATE " + x + "qm_index SET generation = ?1 WHERE id = 1") &&
              f.addResource.Prepare(db, "INSERT INTO " + d + "qm_resources(type, number, name, data) VALUES(?1, ?2, ?3, ?4)") &&
              f.updateResource.Prepare(db, "UPDATE " + d + "qm_resources SET name = ?3, data = ?4 WHERE type = ?1 AND number = ?2") &&
              f.getResource.Prepare(db, "SELECT data FROM " + d + "qm_resources WHERE name = ?1 ORDER BY type, number LIMIT 1") &&
              // Deferred: a transaction locks only the files it touches.
              f.begin.Prepare(db, "BEGIN") && f.commit.Prepare(db, "COMMIT") &&
              f.rollback.Prepare(db, "ROLLBACK") && f.savepoint.Prepare(db, "SAVEPOINT qm_call") &&
              f.release.Prepare(db, "RELEASE qm_call") && f.rollbackTo.Prepare(db, "ROLLBACK TO qm_call");
    for (auto& k : f.keys) {
        if (!ok) break;
        std::string t = x + "k" + std::to_string(k->number);
        ok = k->insert.Prepare(db, "INSERT INTO " + t + "(key, pos) VALUES(?1, ?2)") &&
             k->remove.Prepare(db, "DELETE FROM " + t + " WHERE key = ?1") &&
             k->equal.Prepare(db, "SELECT key, pos FROM " + t + " WHERE key = ?1") &&
             k->gte.Prepare(db, "SELECT key, pos FROM " + t + " WHERE key >= ?1 ORDER BY key LIMIT 1") &&
             k->gt.Prepare(db, "SELECT key, pos FROM " + t + " WHERE key > ?1 ORDER BY key LIMIT 1") &&
             k->lte.Prepare(db, "SELECT key, pos FROM " + t + " WHERE key <= ?1 ORDER BY key DESC LIMIT 1") &&
             k->lt.Prepare(db, "SELECT key, pos FROM " + t + " WHERE key < ?1 ORDER BY key DESC LIMIT 1") &&
             k->first.Prepare(db, "SELECT key, pos FROM " + t + " ORDER BY key LIMIT 1") &&
             k->batchCount.Prepare(db, "SELECT count(*) FROM " + t + " WHERE key > ?1 AND key < ?2") &&
             k->batchRows.Prepare(db, "SELECT k.key, k.pos, r.data FROM " + t +
                                          " AS k JOIN " + d + "qm_records AS r ON r.pos = k.pos"
                                          " WHERE k.key > ?1 AND k.key < ?2 ORDER BY k.key LIMIT ?3");
    }
    return ok;
}

void Register(std::unique_ptr<File> f) {
    File* raw = f.get();
    for (size_t i = 0; i < raw->keys.size(); ++i) gKeyIndex[raw->keys[i]->number] = {raw, i};
    gFiles[raw->number] = std::move(f);
}

void Unregister(int16_t number) {
    auto it = gFiles.find(number);
    if (it == gFiles.end()) return;
    for (auto& k : it->second->keys) gKeyIndex.erase(k->number);
    gFiles.erase(it);
}

void SyncDirectoryOf(const std::string& path) {
    fs::path dir = fs::path(path).parent_path();
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

Bytes NewUid() {
    std::random_device rd;
    Bytes uid(16, '\0');
    for (char& c : uid) c = static_cast<char>(rd() & 0xFF);
    return uid;
}

std::string CreateIndexSql(const File& f) {
    std::string sql =
        "CREATE TABLE " + f.xs + ".qm_index(id INTEGER PRIMARY KEY CHECK (id = 1), signature BLOB NOT NULL,"
        " generation INTEGER NOT NULL, uid BLOB NOT NULL);";
    for (auto& k : f.keys)
        sql += "CREATE TABLE " + f.xs + ".k" + std::to_string(k->number) +
               "(key BLOB PRIMARY KEY, pos INTEGER NOT NULL) WITHOUT ROWID;";
    return sql;
}

// Writes the index tables from every record of the data file (attached as
// idx, empty). Records that do not fit the definition are left unindexed.
int16_t FillIndex(File& f, const std::string& signature, int64_t generation, const Bytes& uid) {
    if (!Exec(f.db, "BEGIN IMMEDIATE")) return kIsamIoError;
    bool ok = Exec(f.db, CreateIndexSql(f).c_str());
    Stmt meta;
    ok = ok && meta.Prepare(f.db, "INSERT INTO " + f.xs + ".qm_index(id, signature, generation, uid) VALUES(1, ?1, ?2, ?3)");
    if (ok) {
        meta.BindBlob(1, signature.data(), signature.size());
        meta.Bind(2, generation);
        meta.Bind(3, uid);
        ok = meta.Step() == SQLITE_DONE;
    }
    std::vector<std::unique_ptr<Stmt>> inserts, removes;
    for (auto& k : f.keys) {
        if (!ok) break;
        auto ins = std::make_unique<Stmt>();
        auto rem = std::make_unique<Stmt>();
        std::string t = f.xs + ".k" + std::to_string(k->number);
        ok = ins->Prepare(f.db, "INSERT INTO " + t + "(key, pos) VALUES(?1, ?2)") &&
             rem->Prepare(f.db, "DELETE FROM " + t + " WHERE key = ?1 AND pos = ?2");
        inserts.push_back(std::move(ins));
        removes.push_back(std::move(rem));
    }
    Stmt all;
    ok = ok && all.Prepare(f.db, "SELECT pos, data FROM " + f.ds + ".qm_records ORDER BY pos");
    while (ok) {
        int rc = all.Step();
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            ok = false;
            break;
        }
        int64_t pos = all.Int(0);
        Bytes data = all.Blob(1);
        bool fits = f.variable ? data.size() >= f.recordLength : data.size() == f.recordLength;
        if (!fits) continue;
        size_t done = 0;
        for (; done < f.keys.size(); ++done) {
            Stmt& ins = *inserts[done];
            ins.Reset();
            ins.Bind(1, KeyOf(*f.keys[done], data));
            ins.Bind(2, pos);
            int r = ins.Step();
            ins.Reset();
            if (r != SQLITE_DONE) {
                if ((r & 0xFF) != SQLITE_CONSTRAINT) ok = false;
                break;
            }
        }
        if (ok && done < f.keys.size()) {
            // A key taken by an earlier record: index none of this record's keys.
            for (size_t i = 0; i < done; ++i) {
                Stmt& rem = *removes[i];
                rem.Reset();
                rem.Bind(1, KeyOf(*f.keys[i], data));
                rem.Bind(2, pos);
                if (rem.Step() != SQLITE_DONE) ok = false;
                rem.Reset();
            }
        }
    }
    all.Reset();
    meta.Reset();
    inserts.clear();
    removes.clear();
    if (ok && Exec(f.db, "COMMIT")) return kIsamOk;
    Exec(f.db, "ROLLBACK");
    return kIsamIoError;
}

int16_t AttachAs(sqlite3* db, const std::string& path, const std::string& schema, bool create) {
    Stmt s;
    if (!s.Prepare(db, "ATTACH DATABASE ?1 AS " + schema)) return kIsamIoError;
    std::string uri = UriFor(path, create);
    s.BindText(1, uri.c_str());
    int rc = s.Step();
    return rc == SQLITE_DONE ? kIsamOk : kIsamCannotOpen;
}

// The index (or a new one being built) as the file's index schema.
int16_t Attach(File& f, const std::string& path, bool create) {
    if (AttachAs(f.db, path, f.xs, create)) return kIsamIndexStale;
    f.indexAttached = true;
    return kIsamOk;
}

// The data file as the file's data schema, held exclusively.
int16_t AttachData(File& f, bool create) {
    if (Hub(f.name)) return kIsamCannotOpen;
    f.db = gHub;
    if (AttachAs(f.db, f.name, f.ds, create)) return kIsamCannotOpen;
    f.dataAttached = true;
    if (!Exec(f.db, ("PRAGMA " + f.ds + ".locking_mode=EXCLUSIVE").c_str())) return kIsamNotOurFile;
    return kIsamOk;
}

void DetachSchema(const std::string& schema) {
    Stmt s;
    if (s.Prepare(gHub, "DETACH DATABASE " + schema)) s.Step();
}

File::File() { ++gLiveFiles; }

void DetachFile(File& f) {
    f.FinalizeAll();
    if (gHub) {
        if (f.indexAttached) DetachSchema(f.xs);
        if (f.dataAttached) DetachSchema(f.ds);
    }
    if (--gLiveFiles == 0 && gHub) {
        sqlite3_close_v2(gHub);
        gHub = nullptr;
    }
}

// ---- current record and reads --------------------------------------------

File* DataFile(int16_t number) {
    auto it = gFiles.find(number);
    return it == gFiles.end() ? nullptr : it->second.get();
}

Key* KeyFor(int16_t number, File** file, size_t* slot = nullptr) {
    auto it = gKeyIndex.find(number);
    if (it == gKeyIndex.end()) return nullptr;
    *file = it->second.first;
    if (slot) *slot = it->second.second;
    return (*file)->keys[it->second.second].get();
}

void ClearCurrent(File& f) {
    f.hasCurrent = false;
    f.currentDeleted = false;
    f.currentPos = 0;
    f.currentData.clear();
    f.currentKeys.clear();
}

void SetCurrent(File& f, int64_t pos, Bytes data) {
    f.hasCurrent = true;
    f.currentDeleted = false;
    f.currentPos = pos;
    f.currentKeys.clear();
    for (auto& k : f.keys) f.currentKeys.push_back(KeyOf(*k, data));
    f.currentData = std::move(data);
}

bool Fits(const File& f, size_t length) {
    return f.variable ? length >= f.recordLength : length == f.recordLength;
}

// Reads the record at pos into the caller's buffer and makes it current.
int16_t ReadPosition(File& f, int64_t pos, void* record) {
    f.readRecord.Reset();
    f.readRecord.Bind(1, pos);
    int rc = f.readRecord.Step();
    if (rc != SQLITE_ROW) {
        f.readRecord.Reset();
        ClearCurrent(f);
        return rc == SQLITE_DONE ? kIsamNotOurFile : kIsamIoError;
    }
    Bytes data = f.readRecord.Blob(0);
    f.readRecord.Reset();
    if (!Fits(f, data.size())) {
        ClearCurrent(f);
        return kIsamBadLength;
    }
    if (record) std::memcpy(record, data.data(), f.recordLength);
    SetCurrent(f, pos, std::move(data));
    return kIsamOk;
}

// Runs a positioning statement (already bound) and reads what it finds.
int16_t ReadFound(File& f, const Stmt& s, void* record) {
    int rc = s.Step();
    if (rc != SQLITE_ROW) {
        s.Reset();
        ClearCurrent(f);
        return rc == SQLITE_DONE ? kIsamNoSuchKey : kIsamIoError;
    }
    int64_t pos = s.Int(1);
    s.Reset();
    return ReadPosition(f, pos, record);
}

int16_t KeyedRead(int16_t keyNumber, const void* key, void* record, Stmt Key::*which) {
    std::lock_guard lock(gLock);
    File* f = nullptr;
    Key* k = KeyFor(keyNumber, &f);
    if (!k) return kIsamBadKeyNumber;
    if (!key || !record) return kIsamBadRequest;
    const Stmt& s = k->*which;
    s.Reset();
    s.BindBlob(1, key, static_cast<size_t>(k->length));
    return ReadFound(*f, s, record);
}

int16_t StepRead(int16_t keyNumber, void* record, bool forward) {
    std::lock_guard lock(gLock);
    File* f = nullptr;
    size_t slot = 0;
    Key* k = KeyFor(keyNumber, &f, &slot);
    if (!k) return kIsamBadKeyNumber;
    if (!record) return kIsamBadRequest;
    if (!f->hasCurrent) return kIsamNoCurrent;
    const Stmt& s = forward ? k->gt : k->lt;
    s.Reset();
    s.Bind(1, f->currentKeys[slot]);
    return ReadFound(*f, s, record);
}

// ---- writes -----------------------------------------------------------------

bool InBatch(int16_t number) {
    return std::find(gBatchFiles.begin(), gBatchFiles.end(), number) != gBatchFiles.end();
}

// One call's changes: its own transaction, or inside an open batch a
// savepoint, so that a failing call undoes only itself.
class Transaction {
public:
    explicit Transaction(File& f) : f_(f), nested_(gBatchOpen) {
        if (nested_) {
            refused_ = !InBatch(f.number);
            ok_ = !refused_ && Run(f.savepoint) == SQLITE_DONE;
        } else {
            ok_ = Run(f.begin) == SQLITE_DONE;
        }
    }
    ~Transaction() {
        if (!ok_ || done_) return;
        if (nested_) {
            Run(f_.rollbackTo);
            Run(f_.release);
        } else if (open()) {
            Run(f_.rollback);
        }
    }
    bool started() const { return ok_; }
    // Why it did not start: a file outside the open batch, or the database.
    int16_t Refusal() const { return refused_ ? kIsamBadRequest : kIsamIoError; }
    int16_t Commit() {
        done_ = true;
        if (Run(nested_ ? f_.release : f_.commit) != SQLITE_DONE) {
            if (nested_) {
                Run(f_.rollbackTo);
                Run(f_.release);
            } else if (open()) {
                Run(f_.rollback);
            }
            return kIsamIoError;
        }
        return kIsamOk;
    }

private:
    static int Run(const Stmt& s) {
        s.Reset();
        int rc = s.Step();
        s.Reset();
        return rc;
    }
    bool open() const { return !sqlite3_get_autocommit(f_.db); }
    File& f_;
    bool nested_;
    bool refused_ = false;
    bool ok_ = false;
    bool done_ = false;
};

// Moves both files to the next generation, once per opening: an index left
// from another state of the data file then no longer matches it. Within an
// opening the two change together, each call in one transaction.
int16_t NextGeneration(File& f) {
    Transaction tx(f);
    if (!tx.started()) return tx.Refusal();
    int64_t next = f.generation + 1;
    for (const Stmt* s : {&f.bumpData, &f.bumpIndex}) {
        s->Reset();
        s->Bind(1, next);
        int rc = s->Step();
        s->Reset();
        if (rc != SQLITE_DONE) return kIsamIoError;
    }
    if (tx.Commit() != kIsamOk) return kIsamIoError;
    f.generation = next;
    return kIsamOk;
}

int16_t StepStatus(int rc) {
    if (rc == SQLITE_DONE) return kIsamOk;
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) return kIsamDuplicateKey;
    return kIsamIoError;
}

int16_t RunKey(const Stmt& s, const Bytes& key, int64_t pos, bool withPos) {
    s.Reset();
    s.Bind(1, key);
    if (withPos) s.Bind(2, pos);
    int16_t st = StepStatus(s.Step());
    s.Reset();
    return st;
}

int16_t AddRecord(int16_t dataFile, const void* record, uint32_t length, bool variableCall) {
    std::lock_guard lock(gLock);
    File* f = DataFile(dataFile);
    if (!f) return kIsamBadFileNumber;
    if (!record) return kIsamBadRequest;
    if (variableCall ? !Fits(*f, length) : f->variable) return kIsamBadLength;
    Bytes data(static_cast<const char*>(record), variableCall ? length : f->recordLength);
    Transaction tx(*f);
    if (!tx.started()) return tx.Refusal();
    f->insertRecord.Reset();
    f->insertRecord.Bind(1, data);
    int16_t st = StepStatus(f->insertRecord.Step());
    f->insertRecord.Reset();
    if (st != kIsamOk) return kIsamIoError;
    int64_t pos = sqlite3_last_insert_rowid(f->db);
    for (auto& k : f->keys) {
        st = RunKey(k->insert, KeyOf(*k, data), pos, true);
        if (st != kIsamOk) return st;  // rolled back: nothing added
    }
    st = tx.Commit();
    if (st == kIsamOk) SetCurrent(*f, pos, std::move(data));
    return st;
}

int16_t RewriteRecord(int16_t dataFile, const void* record, uint32_t length, bool variableCall) {
    std::lock_guard lock(gLock);
    File* f = DataFile(dataFile);
    if (!f) return kIsamBadFileNumber;
    if (!record) return kIsamBadRequest;
    if (variableCall ? !Fits(*f, length) : f->variable) return kIsamBadLength;
    if (!f->hasCurrent || f->currentDeleted) return kIsamNoCurrent;
    Bytes data(static_cast<const char*>(record), variableCall ? length : f->recordLength);
    std::vector<Bytes> newKeys;
    for (auto& k : f->keys) newKeys.push_back(KeyOf(*k, data));
    Transaction tx(*f);
    if (!tx.started()) return tx.Refusal();
    for (size_t i = 0; i < f->keys.size(); ++i) {
        if (newKeys[i] == f->currentKeys[i]) continue;
        int16_t st = RunKey(f->keys[i]->remove, f->currentKeys[i], 0, false);
        if (st == kIsamOk) st = RunKey(f->keys[i]->insert, newKeys[i], f->currentPos, true);
        if (st != kIsamOk) return st;  // rolled back: every key as it was
    }
    f->updateRecord.Reset();
    f->updateRecord.Bind(1, data);
    f->updateRecord.Bind(2, f->currentPos);
    int16_t st = StepStatus(f->updateRecord.Step());
    f->updateRecord.Reset();
    if (st != kIsamOk || sqlite3_changes(f->db) != 1) return kIsamIoError;
    st = tx.Commit();
    if (st == kIsamOk) SetCurrent(*f, f->currentPos, std::move(data));
    return st;
}

int16_t DeleteCurrent(int16_t dataFile) {
    std::lock_guard lock(gLock);
    File* f = DataFile(dataFile);
    if (!f) return kIsamBadFileNumber;
    if (!f->hasCurrent || f->currentDeleted) return kIsamNoCurrent;
    Transaction tx(*f);
    if (!tx.started()) return tx.Refusal();
    for (size_t i = 0; i < f->keys.size(); ++i) {
        int16_t st = RunKey(f->keys[i]->remove, f->currentKeys[i], 0, false);
        if (st != kIsamOk) return st;
    }
    f->deleteRecord.Reset();
    f->deleteRecord.Bind(1, f->currentPos);
    int16_t st = StepStatus(f->deleteRecord.Step());
    f->deleteRecord.Reset();
    if (st != kIsamOk) return kIsamIoError;
    st = tx.Commit();
    if (st == kIsamOk) {
        f->currentDeleted = true;  // keys kept: NXTREC goes on after it
        f->currentData.clear();
    }
    return st;
}

struct ResourceId {
    uint32_t type = 0, number = 0;
    std::string name;
};

bool ParseResource(const void* resource, uint32_t length, ResourceId* id) {
    if (!resource || length < sizeof(IsamResourceHeader)) return false;
    const char* p = static_cast<const char*>(resource);
    std::memcpy(&id->type, p, 4);
    std::memcpy(&id->number, p + 4, 4);
    const void* nul = std::memchr(p + 8, '\0', length - 8);
    if (!nul) return false;
    id->name.assign(p + 8, static_cast<const char*>(nul));
    return true;
}

int16_t WriteResource(int16_t dataFile, const void* resource, uint32_t length, bool update) {
    std::lock_guard lock(gLock);
    File* f = DataFile(dataFile);
    if (!f) return kIsamBadFileNumber;
    ResourceId id;
    if (!ParseResource(resource, length, &id)) return kIsamBadRequest;
    Transaction tx(*f);
    if (!tx.started()) return tx.Refusal();
    const Stmt& s = update ? f->updateResource : f->addResource;
    s.Reset();
    s.Bind(1, static_cast<int64_t>(id.type));
    s.Bind(2, static_cast<int64_t>(id.number));
    s.BindText(3, id.name.c_str());
    s.BindBlob(4, resource, length);
    int16_t st = StepStatus(s.Step());
    s.Reset();
    if (st != kIsamOk) return st;
    if (update && sqlite3_changes(f->db) != 1) return kIsamNoSuchKey;
    return tx.Commit();
}

// Smallest byte string above every string that starts with prefix.
Bytes UpperBound(Bytes prefix) {
    while (!prefix.empty()) {
        unsigned char last = static_cast<unsigned char>(prefix.back());
        if (last != 0xFF) {
            prefix.back() = static_cast<char>(last + 1);
            return prefix;
        }
        prefix.pop_back();
    }
    return Bytes(kMaxKeyLength + 1, '\xFF');  // above every key
}

int16_t FillBatch(File& f, Key& k, IsamBatchRequest* req, uint8_t* out, uint32_t capacity) {
    const uint32_t entry = 4u + f.recordLength;
    const int64_t room = capacity / entry;
    k.batchRows.Reset();
    k.batchRows.Bind(1, k.batchLast);
    k.batchRows.Bind(2, k.batchUpper);
    k.batchRows.Bind(3, room);
    int32_t n = 0;
    int rc;
    while ((rc = k.batchRows.Step()) == SQLITE_ROW) {
        Bytes data = k.batchRows.Blob(2);
        if (data.size() != f.recordLength) {
            k.batchRows.Reset();
            return kIsamBadLength;
        }
        uint32_t pos = static_cast<uint32_t>(k.batchRows.Int(1));
        std::memcpy(out + static_cast<size_t>(n) * entry, &pos, 4);
        std::memcpy(out + static_cast<size_t>(n) * entry + 4, data.data(), f.recordLength);
        k.batchLast = k.batchRows.Blob(0);
        ++n;
    }
    k.batchRows.Reset();
    if (rc != SQLITE_DONE) return kIsamIoError;
    k.batchAvailable -= n;
    if (k.batchAvailable < 0) k.batchAvailable = 0;
    req->total = k.batchTotal;
    req->available = k.batchAvailable;
    req->returned = n;
    return n > 0 ? kIsamOk : kIsamNoSuchKey;
}

}  // namespace

// ---- the calls --------------------------------------------------------------

int16_t INTISAM(int16_t buffers, int16_t files, int16_t sectors) {
    std::lock_guard lock(gLock);
    (void)buffers;
    (void)sectors;
    if (gBatchOpen) {
        Exec(gHub, "ROLLBACK");
        gBatchOpen = false;
        gBatchFiles.clear();
    }
    gKeyIndex.clear();
    gFiles.clear();  // closes whatever an earlier initialisation left open
    if (files <= 0) {
        gInitialised = false;
        return kIsamBadRequest;
    }
    gFileLimit = files;
    gInitialised = true;
    return kIsamOk;
}

// Opens an existing data file of this definition, held exclusively, and
// reads its header. The caller holds gLock.
int16_t OpenDataFile(const IsamFileDef* def, std::unique_ptr<File>* file, DataMeta* meta) {
    if (int16_t st = CheckDefinition(def)) return st;
    if (!NumbersFree(def)) return kIsamBadFileNumber;
    auto f = NewFile(def);
    std::error_code ec;
    if (!fs::is_regular_file(f->name, ec)) return kIsamCannotOpen;
    if (int16_t st = AttachData(*f, false)) return st;
    if (int16_t st = ValidateData(*f, def, meta)) return st;
    *file = std::move(f);
    return kIsamOk;
}

int16_t OPNIFIL(const IsamFileDef* def) {
    std::lock_guard lock(gLock);
    if (gBatchOpen) return kIsamBadRequest;
    std::unique_ptr<File> f;
    DataMeta meta;
    if (int16_t st = OpenDataFile(def, &f, &meta)) return st;
    std::error_code ec;
    std::string idx = IndexPath(f->name);
    if (!fs::is_regular_file(idx, ec)) return kIsamCannotOpen;
    if (Attach(*f, idx, false)) return kIsamIndexStale;
    int64_t appId = 0;
    if (!QueryInt(f->db, "PRAGMA " + f->xs + ".application_id", &appId) || appId != kIndexApplicationId)
        return kIsamIndexStale;
    if (!QuickCheckOk(f->db, f->xs.c_str())) return kIsamIndexStale;
    {
        Stmt s;
        if (!s.Prepare(f->db, "SELECT signature, generation, uid FROM " + f->xs + ".qm_index WHERE id = 1") ||
            s.Step() != SQLITE_ROW)
            return kIsamIndexStale;
        if (s.Blob(0) != meta.signature || s.Int(1) != meta.generation || s.Blob(2) != meta.uid)
            return kIsamIndexStale;
    }
    if (!SetDurability(f->db, f->ds.c_str()) || !SetDurability(f->db, f->xs.c_str())) return kIsamIoError;
    if (!PrepareFile(*f)) return kIsamIndexStale;
    f->mode = static_cast<int32_t>(meta.mode);
    f->generation = meta.generation;
    if (NextGeneration(*f) != kIsamOk) return kIsamIoError;
    Register(std::move(f));
    return kIsamOk;
}

int16_t CREIFIL(const IsamFileDef* def) {
    std::lock_guard lock(gLock);
    if (gBatchOpen) return kIsamBadRequest;
    if (int16_t st = CheckDefinition(def)) return st;
    if (!NumbersFree(def)) return kIsamBadFileNumber;
    auto f = NewFile(def);
    // Never over an existing data file: O_EXCL makes the check and the
    // creation one step.
    int fd = ::open(f->name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? kIsamFileExists : kIsamCannotOpen;
    ::close(fd);
    std::string idx = IndexPath(f->name);
    std::error_code ec;
    fs::remove(idx, ec);  // an index without its data file is worthless
    fs::remove(idx + "-journal", ec);
    auto fail = [&](int16_t st) {
        f.reset();
        fs::remove(idx, ec);
        fs::remove(def->fileName, ec);
        return st;
    };
    if (AttachData(*f, true)) return fail(kIsamCannotOpen);
    if (!SetDurability(f->db, f->ds.c_str())) return fail(kIsamIoError);
    if (Attach(*f, idx, true)) return fail(kIsamCannotOpen);
    if (!SetDurability(f->db, f->xs.c_str())) return fail(kIsamIoError);
    std::string signature = Signature(*def);
    Bytes uid = NewUid();
    const std::string& d = f->ds;
    bool ok = Exec(f->db, "BEGIN IMMEDIATE") &&
              Exec(f->db, ("PRAGMA " + d + ".application_id=" + std::to_string(kDataApplicationId)).c_str()) &&
              Exec(f->db, ("PRAGMA " + f->xs + ".application_id=" + std::to_string(kIndexApplicationId)).c_str()) &&
              Exec(f->db,
                   ("CREATE TABLE " + d + ".qm_file(id INTEGER PRIMARY KEY CHECK (id = 1), signature BLOB NOT NULL,"
                    " mode INTEGER NOT NULL, generation INTEGER NOT NULL, uid BLOB NOT NULL);"
                    "CREATE TABLE " + d + ".qm_records(pos INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                    "CREATE TABLE " + d + ".qm_resources(type INTEGER NOT NULL, number INTEGER NOT NULL,"
                    " name TEXT NOT NULL, data BLOB NOT NULL, PRIMARY KEY (type, number));"
                    "CREATE INDEX " + d + ".qm_resources_name ON qm_resources(name);")
                       .c_str()) &&
              Exec(f->db, CreateIndexSql(*f).c_str());
    if (ok) {
        Stmt s;
        ok = s.Prepare(f->db, "INSERT INTO " + d + ".qm_file(id, signature, mode, generation, uid) VALUES(1, ?1, ?2, 0, ?3)");
        if (ok) {
            s.BindBlob(1, signature.data(), signature.size());
            s.Bind(2, def->dataFileMode);
            s.Bind(3, uid);
            ok = s.Step() == SQLITE_DONE;
        }
        Stmt t;
        ok = ok && t.Prepare(f->db, "INSERT INTO " + f->xs + ".qm_index(id, signature, generation, uid) VALUES(1, ?1, 0, ?2)");
        if (ok) {
            t.BindBlob(1, signature.data(), signature.size());
            t.Bind(2, uid);
            ok = t.Step() == SQLITE_DONE;
        }
    }
    if (!ok || !Exec(f->db, "COMMIT")) {
        Exec(f->db, "ROLLBACK");
        return fail(kIsamIoError);
    }
    SyncDirectoryOf(f->name);
    if (!PrepareFile(*f)) return fail(kIsamIoError);
    f->generation = 0;
    Register(std::move(f));
    return kIsamOk;
}

int16_t RBLIFIL(const IsamFileDef* def) {
    std::lock_guard lock(gLock);
    if (gBatchOpen) return kIsamBadRequest;
    std::unique_ptr<File> f;
    DataMeta meta;
    if (int16_t st = OpenDataFile(def, &f, &meta)) return st;
    std::error_code ec;
    // Built beside the index and renamed over it once complete, so that a
    // crash leaves either no index or a whole one.
    std::string idx = IndexPath(f->name);
    std::string tmp = idx + ".new";
    fs::remove(tmp, ec);
    fs::remove(tmp + "-journal", ec);
    if (Attach(*f, tmp, true)) return kIsamCannotOpen;
    if (!SetDurability(f->db, f->xs.c_str())) return kIsamIoError;
    if (!Exec(f->db, ("PRAGMA " + f->xs + ".application_id=" + std::to_string(kIndexApplicationId)).c_str()))
        return kIsamIoError;
    int16_t st = FillIndex(*f, meta.signature, meta.generation, meta.uid);
    f.reset();  // both databases leave the connection
    if (st != kIsamOk) {
        fs::remove(tmp, ec);
        return st;
    }
    fs::remove(idx + "-journal", ec);
    fs::rename(tmp, idx, ec);
    if (ec) return kIsamIoError;
    SyncDirectoryOf(idx);
    return kIsamOk;
}

int16_t CLIFIL(const IsamFileDef* def) {
    std::lock_guard lock(gLock);
    if (!gInitialised) return kIsamNotInitialised;
    if (!def) return kIsamBadDefinition;
    File* f = DataFile(def->dataFileNumber);
    if (!f) return kIsamBadFileNumber;
    if (gBatchOpen) return kIsamBadRequest;
    Unregister(def->dataFileNumber);
    return kIsamOk;
}

int32_t GETFIL(int16_t dataFile, int16_t query) {
    std::lock_guard lock(gLock);
    File* f = DataFile(dataFile);
    if (!f || query != kFileQueryMode) return -1;
    return f->mode;
}

int16_t ADDRES(int16_t dataFile, const void* resource, uint32_t length) {
    return WriteResource(dataFile, resource, length, false);
}

int16_t UPDRES(int16_t dataFile, const void* resource, uint32_t length) {
    return WriteResource(dataFile, resource, length, true);
}

int16_t GETRES(int16_t dataFile, const void* locator, void* buffer, uint32_t bufferSize, int16_t mode) {
    std::lock_guard lock(gLock);
    File* f = DataFile(dataFile);
    if (!f) return kIsamBadFileNumber;
    if (mode != kResourceByName || !locator || !buffer) return kIsamBadRequest;
    f->getResource.Reset();
    f->getResource.BindText(1, static_cast<const char*>(locator));
    int rc = f->getResource.Step();
    if (rc != SQLITE_ROW) {
        f->getResource.Reset();
        return rc == SQLITE_DONE ? kIsamNoSuchKey : kIsamIoError;
    }
    Bytes data = f->getResource.Blob(0);
    f->getResource.Reset();
    std::memcpy(buffer, data.data(), std::min<size_t>(bufferSize, data.size()));
    return kIsamOk;
}

void* TFRMKEY(int16_t keyNumber, void* key) {
    std::lock_guard lock(gLock);
    File* f = nullptr;
    Key* k = KeyFor(keyNumber, &f);
    if (!k || !key) return nullptr;
    ToIndexForm(k->segments, static_cast<uint8_t*>(key));
    return key;
}

int64_t EQLKEY(int16_t keyNumber, const void* key) {
    std::lock_guard lock(gLock);
    File* f = nullptr;
    Key* k = KeyFor(keyNumber, &f);
    if (!k || !key) return 0;
    k->equal.Reset();
    k->equal.BindBlob(1, key, static_cast<size_t>(k->length));
    int64_t pos = k->equal.Step() == SQLITE_ROW ? k->equal.Int(1) : 0;
    k->equal.Reset();
    return pos;
}

int16_t EQLREC(int16_t keyNumber, const void* key, void* record) {
    return KeyedRead(keyNumber, key, record, &Key::equal);
}
int16_t GTEREC(int16_t keyNumber, const void* key, void* record) {
    return KeyedRead(keyNumber, key, record, &Key::gte);
}
int16_t GTREC(int16_t keyNumber, const void* key, void* record) {
    return KeyedRead(keyNumber, key, record, &Key::gt);
}
int16_t LTEREC(int16_t keyNumber, const void* key, void* record) {
    return KeyedRead(keyNumber, key, record, &Key::lte);
}

int16_t FRSREC(int16_t keyNumber, void* record) {
    std::lock_guard lock(gLock);
    File* f = nullptr;
    Key* k = KeyFor(keyNumber, &f);
    if (!k) return kIsamBadKeyNumber;
    if (!record) return kIsamBadRequest;
    k->first.Reset();
    return ReadFound(*f, k->first, record);
}

int16_t NXTREC(int16_t keyNumber, void* record) { return StepRead(keyNumber, record, true); }
int16_t PRVREC(int16_t keyNumber, void* record) { return StepRead(keyNumber, record, false); }

int16_t ADDREC(int16_t dataFile, const void* record) { return AddRecord(dataFile, record, 0, false); }
int16_t RWTREC(int16_t dataFile, const void* record) { return RewriteRecord(dataFile, record, 0, false); }
int16_t DELREC(int16_t dataFile) { return DeleteCurrent(dataFile); }

int16_t ADDVREC(int16_t dataFile, const void* record, uint32_t length) {
    return AddRecord(dataFile, record, length, true);
}
int16_t RWTVREC(int16_t dataFile, const void* record, uint32_t length) {
    return RewriteRecord(dataFile, record, length, true);
}
int16_t DELVREC(int16_t dataFile) { return DeleteCurrent(dataFile); }

uint32_t GETVLEN(int16_t dataFile) {
    std::lock_guard lock(gLock);
    File* f = DataFile(dataFile);
    if (!f || !f->hasCurrent || f->currentDeleted) return 0;
    return static_cast<uint32_t>(f->currentData.size());
}

int16_t REDVREC(int16_t dataFile, void* buffer, uint32_t length) {
    std::lock_guard lock(gLock);
    File* f = DataFile(dataFile);
    if (!f) return kIsamBadFileNumber;
    if (!buffer) return kIsamBadRequest;
    if (!f->hasCurrent || f->currentDeleted) return kIsamNoCurrent;
    std::memcpy(buffer, f->currentData.data(), std::min<size_t>(length, f->currentData.size()));
    return kIsamOk;
}

int16_t BATSET(int16_t keyNumber, IsamBatchRequest* request, void* buffer, uint32_t bufferSize, uint16_t mode) {
    std::lock_guard lock(gLock);
    File* f = nullptr;
    Key* k = KeyFor(keyNumber, &f);
    if (!k) return kIsamBadKeyNumber;
    if (mode == kBatchEnd) {
        k->batchActive = false;
        return kIsamOk;
    }
    if (!request || !buffer || f->variable) return kIsamBadRequest;
    if (bufferSize < 4u + f->recordLength) return kIsamBadRequest;
    if (mode == kBatchStart) {
        if (request->keyLength <= 0 || request->keyLength > k->length) return kIsamBadRequest;
        k->batchPrefix.assign(reinterpret_cast<const char*>(request->key), static_cast<size_t>(request->keyLength));
        k->batchUpper = UpperBound(k->batchPrefix);
        // Every full key with the prefix sorts above the prefix itself.
        k->batchLast = k->batchPrefix;
        k->batchCount.Reset();
        k->batchCount.Bind(1, k->batchPrefix);
        k->batchCount.Bind(2, k->batchUpper);
        int rc = k->batchCount.Step();
        int64_t total = rc == SQLITE_ROW ? k->batchCount.Int(0) : -1;
        k->batchCount.Reset();
        if (total < 0) return kIsamIoError;
        k->batchActive = true;
        k->batchTotal = static_cast<int32_t>(total);
        k->batchAvailable = k->batchTotal;
    } else if (mode == kBatchNext) {
        if (!k->batchActive) return kIsamBadRequest;
    } else {
        return kIsamBadRequest;
    }
    return FillBatch(*f, *k, request, static_cast<uint8_t*>(buffer), bufferSize);
}

int16_t IsamBeginBatch(const int16_t* dataFiles, int count) {
    std::lock_guard lock(gLock);
    if (!gInitialised) return kIsamNotInitialised;
    if (gBatchOpen || !dataFiles || count <= 0) return kIsamBadRequest;
    std::vector<int16_t> files(dataFiles, dataFiles + count);
    for (int16_t n : files)
        if (!DataFile(n)) return kIsamBadFileNumber;
    if (!Exec(gHub, "BEGIN")) return kIsamIoError;
    gBatchOpen = true;
    gBatchFiles = std::move(files);
    return kIsamOk;
}

namespace {

// After a rollback the files' current records and batch reads may name
// records that no longer exist.
void EndBatch(bool rolledBack) {
    if (rolledBack)
        for (int16_t n : gBatchFiles)
            if (File* f = DataFile(n)) {
                ClearCurrent(*f);
                for (auto& k : f->keys) k->batchActive = false;
            }
    gBatchOpen = false;
    gBatchFiles.clear();
}

}  // namespace

int16_t IsamCommitBatch() {
    std::lock_guard lock(gLock);
    if (!gBatchOpen) return kIsamBadRequest;
    if (Exec(gHub, "COMMIT")) {
        EndBatch(false);
        return kIsamOk;
    }
    if (!sqlite3_get_autocommit(gHub)) Exec(gHub, "ROLLBACK");
    EndBatch(true);
    return kIsamIoError;
}

void IsamRollbackBatch() {
    std::lock_guard lock(gLock);
    if (!gBatchOpen) return;
    if (!sqlite3_get_autocommit(gHub)) Exec(gHub, "ROLLBACK");
    EndBatch(true);
}

bool IsamBatchOpen() {
    std::lock_guard lock(gLock);
    return gBatchOpen;
}
