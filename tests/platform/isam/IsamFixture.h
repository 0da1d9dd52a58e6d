#pragma once
// Record files shaped like the program's: a 64-byte object file with three
// keys, a 38-byte point file and a variable-record tile file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/isam/Isam.h"

namespace isamtest {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

#pragma pack(push, 1)
struct Obj {  // 64 bytes
    int16_t reserved;
    int16_t kind;
    int32_t id;
    int32_t lat;
    int32_t lon;
    uint8_t rest[48];
};
struct Pt {  // 38 bytes
    int16_t reserved;
    int32_t owner;
    int16_t number;
    int32_t lat;
    int32_t lon;
    uint8_t rest[22];
};
struct TileHead {  // fixed part of a tile record
    int16_t reserved;
    int16_t latBlock;
    int16_t lonBlock;
};
#pragma pack(pop)
static_assert(sizeof(Obj) == 64 && sizeof(Pt) == 38 && sizeof(TileHead) == 6);

inline const IsamSegment kObjKindId[] = {{2, 2, 8}, {4, 4, 8}};
inline const IsamSegment kObjKindPos[] = {{2, 2, 8}, {8, 4, 8}, {12, 4, 8}};
inline const IsamSegment kObjId[] = {{4, 4, 8}};
inline const IsamKeyDef kObjKeys[] = {
    {6, 0, 0, 0, 0, 2, kObjKindId, "", nullptr, nullptr, nullptr},
    {10, 0, 0, 0, 0, 3, kObjKindPos, "", nullptr, nullptr, nullptr},
    {4, 0, 0, 0, 0, 1, kObjId, "", nullptr, nullptr, nullptr},
};
inline const IsamSegment kPtOwnerNumber[] = {{2, 4, 8}, {6, 2, 8}};
inline const IsamKeyDef kPtKeys[] = {{6, 0, 0, 0, 0, 2, kPtOwnerNumber, "", nullptr, nullptr, nullptr}};
inline const IsamSegment kTileBlocks[] = {{2, 2, 8}, {4, 2, 8}};
inline const IsamKeyDef kTileKeys[] = {{4, 0, 0, 0, 0, 2, kTileBlocks, "", nullptr, nullptr, nullptr}};

class IsamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("qm_isam_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        objName_ = (dir_ / "id").string();
        ptName_ = (dir_ / "point").string();
        tileName_ = (dir_ / "seadpt").string();
        obj_ = {objName_.c_str(), 0, 64, 4096, 0x42, 3, 4096, 0x42, kObjKeys, "", "", 0};
        pt_ = {ptName_.c_str(), 4, 38, 4096, 0x42, 1, 4096, 0x42, kPtKeys, "", "", 0};
        tile_ = {tileName_.c_str(), 8, 6, 4096, 0x46, 1, 4096, 0x42, kTileKeys, "", "", 0};
        ASSERT_EQ(INTISAM(18, 15, 8), 0);
    }
    void TearDown() override {
        INTISAM(18, 15, 8);  // closes everything
        std::filesystem::remove_all(dir_);
    }

    static Obj MakeObj(int16_t kind, int32_t id, int32_t lat, int32_t lon) {
        Obj o{};
        o.kind = kind;
        o.id = id;
        o.lat = lat;
        o.lon = lon;
        o.rest[0] = static_cast<uint8_t>(id);
        return o;
    }
    static Pt MakePt(int32_t owner, int16_t number) {
        Pt p{};
        p.owner = owner;
        p.number = number;
        p.lat = owner * 1000 + number;
        return p;
    }
    // Key buffers in index form.
    static std::vector<uint8_t> Key1(int16_t kind, int32_t id) {
        std::vector<uint8_t> k(6);
        std::memcpy(k.data(), &kind, 2);
        std::memcpy(k.data() + 2, &id, 4);
        TFRMKEY(1, k.data());
        return k;
    }
    static std::vector<uint8_t> Key2(int16_t kind, int32_t lat, int32_t lon) {
        std::vector<uint8_t> k(10);
        std::memcpy(k.data(), &kind, 2);
        std::memcpy(k.data() + 2, &lat, 4);
        std::memcpy(k.data() + 6, &lon, 4);
        TFRMKEY(2, k.data());
        return k;
    }
    static std::vector<uint8_t> Key3(int32_t id) {
        std::vector<uint8_t> k(4);
        std::memcpy(k.data(), &id, 4);
        TFRMKEY(3, k.data());
        return k;
    }
    static std::vector<uint8_t> Key5(int32_t owner, int16_t number) {
        std::vector<uint8_t> k(6);
        std::memcpy(k.data(), &owner, 4);
        std::memcpy(k.data() + 4, &number, 2);
        TFRMKEY(5, k.data());
        return k;
    }
    static std::vector<uint8_t> Key9(int16_t lat, int16_t lon) {
        std::vector<uint8_t> k(4);
        std::memcpy(k.data(), &lat, 2);
        std::memcpy(k.data() + 2, &lon, 2);
        TFRMKEY(9, k.data());
        return k;
    }

    std::filesystem::path dir_;
    std::string objName_, ptName_, tileName_;
    IsamFileDef obj_{}, pt_{}, tile_{};
};

}  // namespace isamtest
