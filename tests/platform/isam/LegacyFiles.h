#pragma once
// Record files in the older layout, as stores written before checksums have
// them: the records in the data file (no checksum column), the keys in a
// second database, name + ".idx", tied to the data file by a generation and
// an id.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/isam/Isam.h"

namespace isamtest {

inline std::string LegacySignature(const IsamFileDef& def) {
    std::string s = "rec=" + std::to_string(def.recordLength) +
                    ";var=" + std::to_string((def.dataFileMode & kIsamVariableLength) ? 1 : 0);
    for (int k = 0; k < def.keyCount; ++k) {
        const IsamKeyDef& kd = def.keys[k];
        s += ";key=" + std::to_string(kd.keyLength) + ":";
        for (int i = 0; i < kd.segmentCount; ++i)
            s += std::to_string(kd.segments[i].offset) + "/" + std::to_string(kd.segments[i].length) + "/" +
                 std::to_string(kd.segments[i].mode) + ",";
    }
    return s;
}

// Index form of a record's key (signed segments big-endian, sign flipped).
inline std::string LegacyKey(const IsamKeyDef& kd, const std::string& record) {
    std::string key;
    for (int i = 0; i < kd.segmentCount; ++i) {
        std::string part = record.substr(kd.segments[i].offset, kd.segments[i].length);
        if (kd.segments[i].mode == kIsamSegmentSigned) {
            std::string rev(part.rbegin(), part.rend());
            rev[0] = static_cast<char>(rev[0] ^ 0x80);
            part = rev;
        }
        key += part;
    }
    return key;
}

// Writes def's data file and index in the older layout; resources are whole
// resource images (header first).
inline bool WriteLegacyFiles(const IsamFileDef& def, const std::vector<std::string>& records,
                             const std::vector<std::string>& resources = {}) {
    const std::string sig = LegacySignature(def);
    const std::string uid(16, '\x5A');
    auto run = [](sqlite3* db, const std::string& sql) {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    auto blob = [](sqlite3_stmt* s, int i, const std::string& b) {
        sqlite3_bind_blob(s, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    };
    sqlite3* db = nullptr;
    if (sqlite3_open(def.fileName, &db) != SQLITE_OK) return false;
    bool ok = run(db, "PRAGMA application_id=1364018246; BEGIN;"
                      "CREATE TABLE qm_file(id INTEGER PRIMARY KEY CHECK (id = 1), signature BLOB NOT NULL,"
                      " mode INTEGER NOT NULL, generation INTEGER NOT NULL, uid BLOB NOT NULL);"
                      "CREATE TABLE qm_records(pos INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                      "CREATE TABLE qm_resources(type INTEGER NOT NULL, number INTEGER NOT NULL,"
                      " name TEXT NOT NULL, data BLOB NOT NULL, PRIMARY KEY (type, number));"
                      "CREATE INDEX qm_resources_name ON qm_resources(name);");
    sqlite3_stmt* s = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO qm_file VALUES(1, ?1, ?2, 3, ?3)", -1, &s, nullptr) == SQLITE_OK;
    if (ok) {
        blob(s, 1, sig);
        sqlite3_bind_int(s, 2, def.dataFileMode);
        blob(s, 3, uid);
        ok = sqlite3_step(s) == SQLITE_DONE;
    }
    sqlite3_finalize(s);
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO qm_records(data) VALUES(?1)", -1, &s, nullptr) == SQLITE_OK;
    for (const std::string& r : records) {
        if (!ok) break;
        blob(s, 1, r);
        ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO qm_resources VALUES(?1, ?2, ?3, ?4)", -1, &s, nullptr) == SQLITE_OK;
    for (const std::string& r : resources) {
        if (!ok) break;
        uint32_t type, number;
        std::memcpy(&type, r.data(), 4);
        std::memcpy(&number, r.data() + 4, 4);
        sqlite3_bind_int64(s, 1, type);
        sqlite3_bind_int64(s, 2, number);
        sqlite3_bind_text(s, 3, r.c_str() + 8, -1, SQLITE_TRANSIENT);
        blob(s, 4, r);
        ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    ok = ok && run(db, "COMMIT");
    sqlite3_close(db);
    if (!ok) return false;

    const std::string idx = std::string(def.fileName) + ".idx";
    if (sqlite3_open(idx.c_str(), &db) != SQLITE_OK) return false;
    std::string sql = "PRAGMA application_id=1364019544; BEGIN;"
                      "CREATE TABLE qm_index(id INTEGER PRIMARY KEY CHECK (id = 1), signature BLOB NOT NULL,"
                      " generation INTEGER NOT NULL, uid BLOB NOT NULL);";
    for (int k = 0; k < def.keyCount; ++k)
        sql += "CREATE TABLE k" + std::to_string(def.dataFileNumber + 1 + k) +
               "(key BLOB PRIMARY KEY, pos INTEGER NOT NULL) WITHOUT ROWID;";
    ok = run(db, sql);
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO qm_index VALUES(1, ?1, 3, ?2)", -1, &s, nullptr) == SQLITE_OK;
    if (ok) {
        blob(s, 1, sig);
        blob(s, 2, uid);
        ok = sqlite3_step(s) == SQLITE_DONE;
    }
    sqlite3_finalize(s);
    for (int k = 0; k < def.keyCount && ok; ++k) {
        std::string ins = "INSERT OR IGNORE INTO k" + std::to_string(def.dataFileNumber + 1 + k) + " VALUES(?1, ?2)";
        ok = sqlite3_prepare_v2(db, ins.c_str(), -1, &s, nullptr) == SQLITE_OK;
        for (size_t i = 0; i < records.size() && ok; ++i) {
            if (records[i].size() < def.recordLength) continue;
            blob(s, 1, LegacyKey(def.keys[k], records[i]));
            sqlite3_bind_int64(s, 2, static_cast<int64_t>(i + 1));
            ok = sqlite3_step(s) == SQLITE_DONE;
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    }
    ok = ok && run(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

}  // namespace isamtest
