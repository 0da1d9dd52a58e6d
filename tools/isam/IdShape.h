#pragma once
// The object file's shape, as the store defines it: 64-byte records with
// three unique keys (kind + id, kind + position, id).
#include "platform/isam/Isam.h"

namespace isamfuzz {

inline const IsamSegment kKindId[] = {{2, 2, kIsamSegmentSigned}, {4, 4, kIsamSegmentSigned}};
inline const IsamSegment kKindPos[] = {{2, 2, kIsamSegmentSigned}, {8, 4, kIsamSegmentSigned}, {12, 4, kIsamSegmentSigned}};
inline const IsamSegment kId[] = {{4, 4, kIsamSegmentSigned}};
inline const IsamKeyDef kKeys[] = {
    {6, 0, 0, 0, 0, 2, kKindId, "", nullptr, nullptr, nullptr},
    {10, 0, 0, 0, 0, 3, kKindPos, "", nullptr, nullptr, nullptr},
    {4, 0, 0, 0, 0, 1, kId, "", nullptr, nullptr, nullptr},
};
inline IsamFileDef Definition(const char* name) {
    return {name, 0, 64, 4096, 0x42, 3, 4096, 0x42, kKeys, "", "", 0};
}

}  // namespace isamfuzz
